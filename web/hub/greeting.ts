/** The sidebar's greeting for the current local hour; there is no night form, so 0 to 11 is morning. */
export function hubGreeting(): string {
  const hour = new Date().getHours();
  if (hour < 12) return "Доброе утро";
  if (hour < 18) return "Добрый день";
  return "Добрый вечер";
}
