import { act } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { forgetPictures, pictureDataUrl, wholePng } from "../pictures/testing";
import { baseUser, opened, picked, pickAvatar, pngFile, setup } from "./testing/profileState";

afterEach(() => forgetPictures());

describe("the avatar", () => {
  it("opens the crop for the same file chosen twice", async () => {
    const t = setup();
    const file = pngFile();
    const input = picked(file);
    await pickAvatar(t, input);
    expect(input.value).toBe("");
    expect(t.state().cropRequest).toEqual({ target: "avatar", imageSrc: pictureDataUrl(wholePng(2, 2)) });
    act(() => t.state().cancelCrop());
    expect(t.state().cropRequest).toBeNull();
    const again = picked(file);
    await pickAvatar(t, again);
    expect(again.value).toBe("");
    expect(t.state().cropRequest?.target).toBe("avatar");
  });

  it("does nothing when no file was chosen", async () => {
    const t = setup();
    const input = picked();
    await pickAvatar(t, input);
    expect(t.state().cropRequest).toBeNull();
    expect(t.state().actionError).toBeNull();
  });

  it.each([
    [
      "a file over 8 MiB",
      Object.defineProperty(pngFile(), "size", { value: 8388609 }),
      "Файл слишком большой (макс. 8 МБ)",
    ],
    ["a file that is no picture", new File(["%PDF"], "a.pdf", { type: "application/pdf" }), "Выберите изображение"],
    [
      "a JPEG cut off part-way",
      new File([Uint8Array.from([0xff, 0xd8, 0xff, 0xdb, 0, 0x43, 0])], "a.jpg", { type: "image/jpeg" }),
      "Не удалось обработать изображение",
    ],
    [
      "a picture of 20000 x 20000 pixels",
      new File([wholePng(20000, 20000)], "a.png", { type: "image/png" }),
      "Изображение слишком большое (макс. 36 мегапикселей)",
    ],
  ])("refuses %s without opening the crop", async (_name, file, text) => {
    const t = setup();
    await pickAvatar(t, picked(file));
    expect(t.state().actionError).toBe(text);
    expect(t.state().cropRequest).toBeNull();
  });
});

describe("the edit dialog", () => {
  it("shows the banner read failure", async () => {
    const t = await opened(baseUser);
    await act(() => t.state().handleBannerFile(new File(["x"], "x.txt", { type: "text/plain" })));
    expect(t.state().actionError).toBe("Выберите изображение");
    expect(t.state().cropRequest).toBeNull();
  });
});
