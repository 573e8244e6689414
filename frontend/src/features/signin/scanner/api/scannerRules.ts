// The phone scanner's plain rules: how often the live outline runs, the size
// of the straightened sheet, the upload's progress, the session's addresses
// and what the session check's answer means.

/** Width of the copy of the frame that page edges are looked for in. */
export const DETECTION_WIDTH = 160;

export const START_INTERVAL_MS = 333;
/** Processing times kept for the interval. */
export const KEPT_TIMES = 10;

export interface Point {
  x: number;
  y: number;
}

export interface Corners {
  topLeftCorner: Point;
  topRightCorner: Point;
  bottomLeftCorner: Point;
  bottomRightCorner: Point;
}

/**
 * The pause between two detections: the start value until more than five
 * frames were processed and at least five times are kept, then by the mean
 * of the kept times.
 */
export function detectionInterval(times: readonly number[], framesProcessed: number, current = START_INTERVAL_MS): number {
  if (framesProcessed <= 5 || times.length < 5) return current;
  const mean = times.reduce((sum, time) => sum + time, 0) / times.length;
  if (mean < 20) return 200;
  if (mean < 40) return 333;
  if (mean < 80) return 500;
  return 1000;
}

/** The kept processing times once `time` is added: the last ten. */
export function keepTime(times: readonly number[], time: number): number[] {
  return [...times, time].slice(-KEPT_TIMES);
}

/** Height of the detection copy of a frame `width` x `height`. */
export function detectionHeight(width: number, height: number): number {
  return Math.round((height * DETECTION_WIDTH) / width);
}

/** Whether all four corners were found. */
export function completeCorners(corners: Partial<Corners> | null | undefined): corners is Corners {
  return !!corners?.topLeftCorner && !!corners.topRightCorner && !!corners.bottomLeftCorner && !!corners.bottomRightCorner;
}

/** Corners found on the detection copy, at the full frame's scale. */
export function scaleCorners(corners: Corners, factor: number): Corners {
  const scale = ({ x, y }: Point): Point => ({ x: x * factor, y: y * factor });
  return {
    topLeftCorner: scale(corners.topLeftCorner),
    topRightCorner: scale(corners.topRightCorner),
    bottomLeftCorner: scale(corners.bottomLeftCorner),
    bottomRightCorner: scale(corners.bottomRightCorner),
  };
}

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

/** The straightened sheet's size: the mean of its top and bottom edges by the mean of its sides. */
export function sheetSize(corners: Corners): { width: number; height: number } {
  const { topLeftCorner: tl, topRightCorner: tr, bottomLeftCorner: bl, bottomRightCorner: br } = corners;
  return {
    width: Math.round((distance(tl, tr) + distance(bl, br)) / 2),
    height: Math.round((distance(tl, bl) + distance(tr, br)) / 2),
  };
}

/** Progress once image `index` (from 0) of `count` is packed: the packing fills the first half. */
export function packingProgress(index: number, count: number): number {
  return ((index + 1) / (count + 1)) * 50;
}

/** The upload's name of image `index`. */
export function scanFileName(now: number, index: number): string {
  return `scan-${now}-${index}.jpg`;
}

const SCANNER_API = '/api/v1/mobile-scanner';

/** The session id as one path segment, whatever it holds. */
const segment = (sessionId: string) => encodeURIComponent(sessionId);

export const validationPath = (sessionId: string) => `${SCANNER_API}/validate-session/${segment(sessionId)}`;
export const uploadPath = (sessionId: string) => `${SCANNER_API}/upload/${segment(sessionId)}`;

export type SessionCheck = { valid: true } | { valid: false; errorKey: string };

/**
 * What the session check's answer means: `status` null when no answer came,
 * `body` the answer's text.
 */
export function sessionCheckResult(status: number | null, ok: boolean, body: string): SessionCheck {
  if (status === null) return { valid: false, errorKey: 'mobileScanner.sessionValidationError' };
  if (!ok) return { valid: false, errorKey: 'mobileScanner.sessionNotFound' };
  let answer: unknown;
  try {
    answer = JSON.parse(body);
  } catch {
    return { valid: false, errorKey: 'mobileScanner.sessionValidationError' };
  }
  if (typeof answer !== 'object' || answer === null) return { valid: false, errorKey: 'mobileScanner.sessionValidationError' };
  return (answer as { valid?: unknown }).valid === true ? { valid: true } : { valid: false, errorKey: 'mobileScanner.sessionExpired' };
}
