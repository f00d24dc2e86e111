import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CropDialog, prefetchProfileParts } from "./useHubProfile";

// The crop widget's module, counted as it is loaded: a chunk of its own, asked for on first need.
const chunk = vi.hoisted(() => ({ loads: 0 }));
vi.mock("./ImageCropModal", () => {
  chunk.loads += 1;
  return {
    ImageCropModal: ({ title, imageSrc }: { title: string; imageSrc: string }) => (
      <div role="dialog" aria-label={title} data-src={imageSrc} />
    ),
  };
});

const profile = { confirmCrop: vi.fn(async () => undefined), cancelCrop: vi.fn() };

describe("the crop dialog's chunk", () => {
  it("is not loaded while no picture is picked, then loaded once for the first one and kept", async () => {
    const { rerender } = render(<CropDialog request={null} profile={profile} />);
    await Promise.resolve();
    expect(chunk.loads).toBe(0);
    expect(screen.queryByRole("dialog")).toBeNull();

    rerender(<CropDialog request={{ target: "avatar", imageSrc: "data:image/png;base64,AA" }} profile={profile} />);
    expect(await screen.findByRole("dialog", { name: "Обрезка аватара" })).toHaveAttribute(
      "data-src",
      "data:image/png;base64,AA",
    );
    rerender(<CropDialog request={{ target: "banner", imageSrc: "data:image/png;base64,BB" }} profile={profile} />);
    expect(await screen.findByRole("dialog", { name: "Обрезка баннера" })).toBeInTheDocument();
    await prefetchProfileParts();
    expect(chunk.loads).toBe(1);
  });
});
