import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { installDrawingStandIn } from "./pictures/testing";

// jsdom has no object URLs: each blob gets its own address until it is revoked. The pictures' test helpers
// read them through `__objectUrls`.
const objectUrls = new Map<string, Blob>();
let objectUrlCount = 0;
Object.assign(globalThis, { __objectUrls: objectUrls });
URL.createObjectURL = (blob: Blob) => {
  const url = `blob:tarvo-test/${++objectUrlCount}`;
  objectUrls.set(url, blob);
  return url;
};
URL.revokeObjectURL = (url: string) => {
  objectUrls.delete(url);
};

// jsdom decodes and draws no pictures: a stand-in gives a picture's copy the size it was drawn at.
installDrawingStandIn();

// waitFor and findBy poll for a state; on a busy machine reaching it can take far longer than the
// default second.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  objectUrls.clear();
  localStorage.clear();
  sessionStorage.clear();
});
