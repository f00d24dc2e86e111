/** A web page answered in place of the API: the backend is not running behind that address. */
export const API_UNAVAILABLE_TEXT = "API недоступен — проверьте, что backend запущен (127.0.0.1:3001)";

/** A successful reply whose body is not JSON. */
export const INVALID_JSON_TEXT = "Сервер вернул неверный ответ (ожидался JSON)";

/** A request the backend did not answer within its time limit. */
export function noAnswerText(limitMs: number): string {
  return `Сервер не ответил за ${Math.round(limitMs / 1000)} с`;
}
