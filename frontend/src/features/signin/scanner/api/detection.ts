// Page-edge detection over the computer-vision library and the scanner
// library, both plain scripts that set globals. Every matrix made here is
// released before the call returns, so a long detection loop does not grow
// the library's heap.

import { assetPath } from '../../../../lib/basePath.ts';
import { completeCorners, type Corners } from './scannerRules.ts';

/** The little of a matrix this code touches. */
export interface CvMat {
  delete(): void;
  clone(): CvMat;
}

export interface CvMatVector {
  size(): number;
  get(index: number): CvMat;
  delete(): void;
}

export interface CvLibrary {
  Mat: unknown;
  imread(source: HTMLCanvasElement): CvMat;
  imshow(target: HTMLCanvasElement, image: CvMat): void;
  matFromArray(rows: number, cols: number, type: number, values: number[]): CvMat;
  getPerspectiveTransform(from: CvMat, to: CvMat): CvMat;
  warpPerspective(src: CvMat, dst: CvMat, transform: CvMat, size: unknown, flags: number, border: number, value: unknown): void;
  MatVector: new () => CvMatVector;
  Canny(src: CvMat, dst: CvMat, low: number, high: number): void;
  GaussianBlur(src: CvMat, dst: CvMat, size: unknown, sigmaX: number, sigmaY: number, border: number): void;
  threshold(src: CvMat, dst: CvMat, value: number, max: number, type: number): void;
  findContours(src: CvMat, contours: CvMatVector, hierarchy: CvMat, mode: number, method: number): void;
  contourArea(contour: CvMat): number;
  Size: new (width: number, height: number) => unknown;
  Scalar: new () => unknown;
  CV_32FC2: number;
  BORDER_DEFAULT: number;
  THRESH_OTSU: number;
  RETR_CCOMP: number;
  CHAIN_APPROX_SIMPLE: number;
  INTER_LINEAR: number;
  BORDER_CONSTANT: number;
  HEAP8?: Int8Array;
}

export interface PaperScanner {
  getCornerPoints(contour: CvMat, image?: CvMat): Partial<Corners>;
}

type ScannerConstructor = new () => PaperScanner;

interface ScannerGlobals {
  cv?: Partial<CvLibrary>;
  jscanify?: ScannerConstructor;
}

const globals = () => window as unknown as ScannerGlobals;

export const SCANNER_SCRIPTS = ['vendor/jscanify/opencv.js', 'vendor/jscanify/jscanify.js'] as const;

/**
 * Adds the two scanner scripts to the page once (asynchronously); answers
 * when both have run or failed to load. Only the scanner page needs them, so
 * the entry page does not carry them.
 */
export function loadScannerScripts(): Promise<void> {
  const loads = SCANNER_SCRIPTS.map((path) => {
    const src = assetPath(path);
    const present = document.querySelector<HTMLScriptElement>(`script[data-scanner-script="${path}"]`);
    if (present) return present.dataset.settled ? Promise.resolve() : settled(present);
    const script = document.createElement('script');
    script.src = src;
    script.async = true;
    script.dataset.scannerScript = path;
    const done = settled(script);
    document.body.appendChild(script);
    return done;
  });
  return Promise.all(loads).then(() => undefined);
}

function settled(script: HTMLScriptElement): Promise<void> {
  return new Promise((resolve) => {
    const finish = () => {
      script.dataset.settled = 'true';
      resolve();
    };
    script.addEventListener('load', finish, { once: true });
    script.addEventListener('error', finish, { once: true });
  });
}

/**
 * The computer-vision library once its matrix type is there. Never resolve a
 * promise with it (or return it from an async function): it is a thenable
 * that hands itself on, and the promise would chase it for ever.
 */
export function visionLibrary(): CvLibrary | null {
  const cv = globals().cv;
  return cv && typeof cv.Mat === 'function' ? (cv as CvLibrary) : null;
}

export function scannerConstructor(): ScannerConstructor | null {
  const scanner = globals().jscanify;
  return typeof scanner === 'function' ? scanner : null;
}

/**
 * The largest contour of the edges in `image` (the scanner library's own
 * steps: edges, a slight blur, Otsu's threshold, contours), as a matrix the
 * caller releases; null when there is none. The library's own version leaves
 * a matrix behind for every contour it measures, some 19 KB a frame at the
 * detection size, so it is done here with every matrix released.
 */
export function findPaperContour(cv: CvLibrary, image: CvMat): CvMat | null {
  const edges = new (cv.Mat as new () => CvMat)();
  const blurred = new (cv.Mat as new () => CvMat)();
  const thresholded = new (cv.Mat as new () => CvMat)();
  const hierarchy = new (cv.Mat as new () => CvMat)();
  const contours = new cv.MatVector();
  try {
    cv.Canny(image, edges, 50, 200);
    cv.GaussianBlur(edges, blurred, new cv.Size(3, 3), 0, 0, cv.BORDER_DEFAULT);
    cv.threshold(blurred, thresholded, 0, 255, cv.THRESH_OTSU);
    cv.findContours(thresholded, contours, hierarchy, cv.RETR_CCOMP, cv.CHAIN_APPROX_SIMPLE);
    let largest: CvMat | null = null;
    let largestArea = 0;
    for (let i = 0; i < contours.size(); i++) {
      const contour = contours.get(i);
      const area = cv.contourArea(contour);
      if (area > largestArea) {
        largest?.delete();
        largest = contour;
        largestArea = area;
      } else {
        contour.delete();
      }
    }
    return largest;
  } finally {
    contours.delete();
    hierarchy.delete();
    thresholded.delete();
    blurred.delete();
    edges.delete();
  }
}

/** The paper's four corners in `canvas`, or null when there is no paper or a corner is missing. */
export function findCorners(cv: CvLibrary, scanner: PaperScanner, canvas: HTMLCanvasElement): Corners | null {
  const image = cv.imread(canvas);
  let contour: CvMat | null = null;
  try {
    contour = findPaperContour(cv, image);
    if (!contour) return null;
    const corners = scanner.getCornerPoints(contour, image);
    return completeCorners(corners) ? corners : null;
  } finally {
    contour?.delete();
    image.delete();
  }
}

/** The paper within `corners` of `source`, straightened onto a canvas `width` x `height`. */
export function extractSheet(cv: CvLibrary, source: HTMLCanvasElement, width: number, height: number, corners: Corners): HTMLCanvasElement {
  const { topLeftCorner: tl, topRightCorner: tr, bottomLeftCorner: bl, bottomRightCorner: br } = corners;
  const made: CvMat[] = [];
  const keep = <T extends CvMat>(mat: T): T => {
    made.push(mat);
    return mat;
  };
  try {
    const image = keep(cv.imread(source));
    const from = keep(cv.matFromArray(4, 1, cv.CV_32FC2, [tl.x, tl.y, tr.x, tr.y, bl.x, bl.y, br.x, br.y]));
    const to = keep(cv.matFromArray(4, 1, cv.CV_32FC2, [0, 0, width, 0, 0, height, width, height]));
    const transform = keep(cv.getPerspectiveTransform(from, to));
    const straightened = keep(new (cv.Mat as new () => CvMat)());
    cv.warpPerspective(image, straightened, transform, new cv.Size(width, height), cv.INTER_LINEAR, cv.BORDER_CONSTANT, new cv.Scalar());
    const canvas = document.createElement('canvas');
    cv.imshow(canvas, straightened);
    return canvas;
  } finally {
    for (const mat of made) mat.delete();
  }
}
