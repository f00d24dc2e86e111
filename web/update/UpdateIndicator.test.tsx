import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { UpdatePhase } from "./types";
import { RING_CIRCUMFERENCE, UpdateIndicator } from "./UpdateIndicator";

const C = 2 * Math.PI * 11.75;

function drawn(button: HTMLElement) {
  const circle = (name: string) => button.querySelector(`circle.update-indicator-${name}`);
  return {
    track: circle("track") !== null,
    arc: circle("progress") !== null,
    pulse: circle("pulse-ring") !== null,
    core: Number(circle("core")?.getAttribute("r")),
    offset: circle("progress") ? Number(circle("progress")?.getAttribute("stroke-dashoffset")) : null,
    percent: button.querySelector(".update-indicator-percent")?.textContent ?? null,
  };
}

describe("UpdateIndicator", () => {
  it("draws a ring of radius 11.75 in a 26 x 26 box", () => {
    expect(RING_CIRCUMFERENCE).toBeCloseTo(73.83, 2);
    render(<UpdateIndicator phase="downloading" progress={0} version={null} />);
    const svg = document.querySelector("svg.update-indicator-svg");
    expect(svg).toHaveAttribute("viewBox", "0 0 26 26");
    expect(svg).toHaveAttribute("aria-hidden", "true");
    const arc = document.querySelector("circle.update-indicator-progress");
    expect(arc).toHaveAttribute("r", "11.75");
    expect(arc).toHaveAttribute("stroke-width", "2.5");
    expect(arc).toHaveAttribute("transform", "rotate(-90 13 13)");
    expect(Number(arc?.getAttribute("stroke-dasharray"))).toBeCloseTo(C, 6);
  });

  it.each<{
    phase: UpdatePhase;
    progress: number;
    label: string;
    clickable: boolean;
    arc: boolean;
    pulse: boolean;
    core: number;
    offset: number | null;
    percent: string | null;
  }>([
    {
      phase: "idle",
      progress: 30,
      label: "Проверить обновления",
      clickable: true,
      arc: false,
      pulse: false,
      core: 3.5,
      offset: null,
      percent: null,
    },
    {
      phase: "checking",
      progress: 30,
      label: "Проверка обновлений",
      clickable: false,
      arc: false,
      pulse: true,
      core: 4,
      offset: null,
      percent: null,
    },
    {
      phase: "downloading",
      progress: 0,
      label: "Загрузка обновления 0%",
      clickable: false,
      arc: true,
      pulse: false,
      core: 4,
      offset: C,
      percent: "0",
    },
    {
      phase: "downloading",
      progress: 25,
      label: "Загрузка обновления 25%",
      clickable: false,
      arc: true,
      pulse: false,
      core: 4,
      offset: C * 0.75,
      percent: "25",
    },
    {
      phase: "downloading",
      progress: 100,
      label: "Загрузка обновления 100%",
      clickable: false,
      arc: true,
      pulse: false,
      core: 4,
      offset: 0,
      percent: "100",
    },
    // In ready the arc is full whatever the progress says.
    {
      phase: "ready",
      progress: 40,
      label: "Обновление 0.3.0 готово к установке",
      clickable: true,
      arc: true,
      pulse: false,
      core: 4,
      offset: 0,
      percent: null,
    },
    {
      phase: "installing",
      progress: 100,
      label: "Установка обновления",
      clickable: false,
      arc: false,
      pulse: false,
      core: 4,
      offset: null,
      percent: null,
    },
    {
      phase: "error",
      progress: 40,
      label: "Ошибка обновления",
      clickable: true,
      arc: false,
      pulse: false,
      core: 4,
      offset: null,
      percent: null,
    },
  ])("$phase at $progress: '$label'", async ({ phase, progress, label, clickable, ...look }) => {
    const onClick = vi.fn();
    render(<UpdateIndicator phase={phase} progress={progress} version="0.3.0" onClick={onClick} />);
    const button = screen.getByRole<HTMLButtonElement>("button", { name: label });
    expect(button).toHaveAttribute("title", label);
    expect(button).toHaveAttribute("type", "button");
    expect(button).toHaveClass("update-indicator", `update-indicator--${phase}`);
    expect(button.disabled).toBe(!clickable);
    const seen = drawn(button);
    expect(seen).toMatchObject({
      track: true,
      arc: look.arc,
      pulse: look.pulse,
      core: look.core,
      percent: look.percent,
    });
    if (look.offset === null) expect(seen.offset).toBeNull();
    else expect(seen.offset).toBeCloseTo(look.offset, 6);
    expect(button.querySelector(".update-indicator-percent")?.getAttribute("aria-hidden") ?? "true").toBe("true");

    await userEvent.setup().click(button);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(clickable ? 2 : 0);
  });

  it("names a ready update without a version with two spaces in a row", () => {
    render(<UpdateIndicator phase="ready" progress={100} version={null} />);
    const button = screen.getByRole("button");
    expect(button).toHaveAttribute("aria-label", "Обновление  готово к установке");
    expect(button).toHaveAttribute("title", "Обновление  готово к установке");
  });

  it.each<UpdatePhase>(["idle", "checking", "downloading", "ready", "installing", "error"])(
    "a press in %s never reaches the title bar's drag handling",
    (phase) => {
      const barPress = vi.fn();
      const pagePress = vi.fn();
      document.addEventListener("mousedown", pagePress);
      try {
        render(
          <div onMouseDown={barPress}>
            <UpdateIndicator phase={phase} progress={10} version="0.3.0" />
          </div>,
        );
        fireEvent.mouseDown(screen.getByRole("button"));
        expect(barPress).not.toHaveBeenCalled();
        expect(pagePress).not.toHaveBeenCalled();
      } finally {
        document.removeEventListener("mousedown", pagePress);
      }
    },
  );
});
