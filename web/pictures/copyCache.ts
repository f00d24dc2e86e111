// Copies nobody shows any more, kept within a byte budget so that a display that comes back (the hub after
// a visit elsewhere) shows its picture at once instead of its fallback, without reading it again. The one
// let go longest ago goes first.

export class CopyCache<T> {
  private readonly kept = new Map<string, { value: T; bytes: number }>();
  private total = 0;

  /** `drop` is told of each copy that leaves the cache other than by `take`. */
  constructor(
    private readonly budget: number,
    private readonly drop: (value: T) => void,
  ) {}

  /** Keeps the copy as the newest; the oldest go until the rest fit. One over the whole budget goes at once. */
  keep(key: string, value: T, bytes: number): void {
    this.remove(key, true);
    if (bytes > this.budget) {
      this.drop(value);
      return;
    }
    this.kept.set(key, { value, bytes });
    this.total += bytes;
    for (const oldest of this.kept.keys()) {
      if (this.total <= this.budget) break;
      this.remove(oldest, true);
    }
  }

  peek(key: string): T | undefined {
    return this.kept.get(key)?.value;
  }

  /** Takes the copy out, for a display that shows it again. */
  take(key: string): T | undefined {
    const value = this.kept.get(key)?.value;
    this.remove(key, false);
    return value;
  }

  /** The bytes of every copy kept. */
  get bytes(): number {
    return this.total;
  }

  clear(): void {
    for (const key of [...this.kept.keys()]) this.remove(key, true);
  }

  private remove(key: string, dropped: boolean): void {
    const entry = this.kept.get(key);
    if (entry === undefined) return;
    this.kept.delete(key);
    this.total -= entry.bytes;
    if (dropped) this.drop(entry.value);
  }
}
