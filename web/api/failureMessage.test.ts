import { describe, expect, it } from "vitest";
import { failureMessage, nonEmptyFailureText } from "./failureMessage";

describe("a failure's text", () => {
  it.each([
    ["an error", new Error("HTTP 500"), "HTTP 500", "HTTP 500"],
    ["an error without words", new Error(""), "", "fixed"],
    ["a record with a message", { message: "plain object" }, "plain object", "plain object"],
    ["a record whose message is no text", { message: 5 }, null, "fixed"],
    ["a plain text", "text", null, "fixed"],
    ["nothing", undefined, null, "fixed"],
  ])("%s", (_name, failure, own, shown) => {
    expect(failureMessage(failure)).toBe(own);
    expect(nonEmptyFailureText(failure, "fixed")).toBe(shown);
  });
});
