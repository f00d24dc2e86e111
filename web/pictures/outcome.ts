// What an attempt to make a display's copy of a picture from someone else comes to, whichever path made it.

/** The copy to show, with the pixels the engine holds once it is decoded. */
export interface MadeCopy {
  kind: "copy";
  blob: Blob;
  width: number;
  height: number;
}

/** Final for this session: over a cap, not a picture, an address that is not read, a body that does not decode. */
export interface RefusedCopy {
  kind: "refused";
  why: string;
}

/**
 * A failure that may pass (no answer, a connection error, a read that stopped, a busy server): asked again
 * later, and no sooner than `retryAfterMs` when the server said when.
 */
export interface PassingFailure {
  kind: "passing";
  why: string;
  retryAfterMs?: number;
}

export type CopyOutcome = MadeCopy | RefusedCopy | PassingFailure;

export const refused = (why: string): RefusedCopy => ({ kind: "refused", why });
export const passing = (why: string, retryAfterMs?: number): PassingFailure =>
  retryAfterMs === undefined ? { kind: "passing", why } : { kind: "passing", why, retryAfterMs };

/** The box a display shows a picture in, in CSS pixels (the largest it is shown at). */
export interface PictureBox {
  width: number;
  height: number;
}
