import { useEffect, useRef, useState } from 'react';
import { loadScannerScripts, scannerConstructor, visionLibrary, type CvLibrary, type PaperScanner } from '../api/detection.ts';

const TRIES = 50;
const TRY_MS = 100;

export interface ScannerLibraries {
  cv: CvLibrary;
  scanner: PaperScanner;
}

/**
 * Loads the scanner scripts and waits for them, once: up to 50 checks 100 ms
 * apart for each library, reporting the progress every tenth check. Answers
 * the libraries once they are there, else null (edge detection stays off).
 */
export function useScannerLibraries(setStatus: (status: string) => void): ScannerLibraries | null {
  const [libraries, setLibraries] = useState<ScannerLibraries | null>(null);
  const started = useRef(false);
  const status = useRef(setStatus);
  status.current = setStatus;

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    let live = true;
    const report = (text: string) => live && status.current(text);
    // Answers the library wrapped: the vision library's object is a thenable
    // that hands itself on, so resolving a promise with it would never end.
    const wait = async <T>(find: () => T | null, name: string): Promise<{ library: T } | null> => {
      for (let attempt = 1; attempt <= TRIES; attempt++) {
        const found = find();
        if (found) return { library: found };
        if (attempt % 10 === 0) report(`Loading ${name}... (${attempt}/${TRIES})`);
        await new Promise((resolve) => setTimeout(resolve, TRY_MS));
      }
      const found = find();
      if (!found) report(`${name} failed to load ✗`);
      return found ? { library: found } : null;
    };
    void (async () => {
      await loadScannerScripts();
      const vision = await wait(visionLibrary, 'OpenCV');
      if (!vision || !live) return;
      const scannerLibrary = await wait(scannerConstructor, 'Scanner');
      if (!scannerLibrary || !live) return;
      try {
        const cv = vision.library;
        const scanner = new scannerLibrary.library();
        report('Scanner ready ✓');
        setLibraries({ cv, scanner });
      } catch (error) {
        console.error('[MobileScanner] Scanner failed to start:', error);
        report('Scanner failed to load ✗');
      }
    })();
    return () => {
      live = false;
      started.current = false;
    };
  }, []);

  return libraries;
}
