/**
 * The live socket's address: the base URL's scheme (wss for https, ws otherwise) and host with port,
 * never its path; the page's own location when the base URL is empty. Throws the platform's error when
 * neither gives a valid URL.
 */
export function buildSocketUrl(baseUrl: string, token: string | null, pageLocation: string): string {
  const origin = new URL(baseUrl !== "" ? baseUrl : pageLocation);
  const scheme = origin.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${origin.host}/ws?token=${encodeURIComponent(token ?? "")}`;
}
