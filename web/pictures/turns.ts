/**
 * Runs jobs with at most `atOnce` of them under way; the rest wait in order. A job that ends hands its
 * turn straight to the next, so a caller arriving in between never takes it first.
 */
export function turns(atOnce: number): <T>(job: () => Promise<T>) => Promise<T> {
  let running = 0;
  const waiting: (() => void)[] = [];
  return async (job) => {
    if (running < atOnce) running++;
    else await new Promise<void>((turn) => waiting.push(turn));
    try {
      return await job();
    } finally {
      const next = waiting.shift();
      if (next === undefined) running--;
      else next();
    }
  };
}
