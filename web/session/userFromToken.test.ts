import { describe, expect, it } from "vitest";
import { userFromToken } from "./userFromToken";

const b64url = (text: string) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");

describe("userFromToken", () => {
  it.each([
    {
      name: "Cyrillic display name (UTF-8 bytes)",
      token: `h.${b64url('{"id":3,"login":"ivan","display_name":"Иван Петров"}')}.s`,
      user: { id: 3, login: "ivan", display_name: "Иван Петров", status: "online", bio: null },
    },
    {
      // "?>?" and "~~~" encode to segments holding "_" and "-" in base64url.
      name: "segment with minus and underscore",
      token: `h.${b64url('{"id":"12","login":"a?>?","bio":"~~~"}')}.s`,
      user: { id: 12, login: "a?>?", bio: "~~~" },
    },
    {
      name: "padding written out",
      token: `h.${b64url('{"id":1,"login":"x"}')}==.s`,
      user: { id: 1, login: "x" },
    },
  ])("reads $name", ({ token, user }) => {
    expect(token.split(".")[1]).toMatch(/^[A-Za-z0-9_=-]+$/);
    expect(userFromToken(token)).toMatchObject(user);
  });

  it("really exercises the base64url alphabet", () => {
    expect(b64url('{"id":"12","login":"a?>?","bio":"~~~"}')).toMatch(/[-_]/);
  });

  it.each([
    { name: "no dot", token: "abcdef" },
    { name: "empty payload", token: "h..s" },
    { name: "bad JSON", token: `h.${b64url("{id: 1")}.s` },
    { name: "not base64", token: "h.%%%.s" },
    { name: "invalid UTF-8", token: `h.${btoa("\xff\xfe")}.s` },
    { name: "payload without login", token: `h.${b64url('{"id":1}')}.s` },
    { name: "payload that is not an object", token: `h.${b64url("[1,2]")}.s` },
    { name: "null token", token: null },
    { name: "empty token", token: "" },
  ])("gives no user for $name", ({ token }) => {
    expect(userFromToken(token)).toBeNull();
  });
});
