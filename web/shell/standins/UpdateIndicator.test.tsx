import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { UpdateIndicator } from "./UpdateIndicator";

describe("UpdateIndicator stand-in", () => {
  it.each([
    { phase: "idle", title: "Проверить обновления", enabled: true },
    { phase: "checking", title: "Проверка обновлений", enabled: false },
    { phase: "downloading", title: "Загрузка обновления 42%", enabled: false },
    { phase: "ready", title: "Обновление 0.3.0 готово к установке", enabled: true },
    { phase: "installing", title: "Установка обновления", enabled: false },
    { phase: "error", title: "Ошибка обновления", enabled: true },
  ] as const)("$phase: $title, clickable $enabled", async ({ phase, title, enabled }) => {
    const onClick = vi.fn();
    render(<UpdateIndicator phase={phase} progress={42} version="0.3.0" onClick={onClick} />);
    const button = screen.getByRole("button", { name: title });
    expect(button).toHaveAttribute("title", title);
    expect(button).toHaveClass(`update-indicator--${phase}`);
    await userEvent.setup().click(button);
    expect(onClick).toHaveBeenCalledTimes(enabled ? 1 : 0);
    expect(button.textContent).toBe(phase === "downloading" ? "42" : "");
  });

  it("reads a ready update without a version as an empty name", () => {
    render(<UpdateIndicator phase="ready" progress={100} version={null} />);
    expect(screen.getByRole("button")).toHaveAttribute("title", "Обновление  готово к установке");
  });
});
