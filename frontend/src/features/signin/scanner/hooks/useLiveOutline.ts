import { useEffect, useRef, type RefObject } from 'react';
import { findCorners } from '../api/detection.ts';
import { DETECTION_WIDTH, START_INTERVAL_MS, detectionHeight, detectionInterval, keepTime } from '../api/scannerRules.ts';
import type { ScannerLibraries } from './useScannerLibraries.ts';

const VIDEO_CHECKS = 50;
const VIDEO_CHECK_MS = 100;

/**
 * Draws the detected paper's outline over the video on animation frames,
 * at most once per interval; the interval follows the measured cost.
 */
export function useLiveOutline(
  video: RefObject<HTMLVideoElement | null>,
  overlay: RefObject<HTMLCanvasElement | null>,
  libraries: ScannerLibraries | null,
  running: boolean,
  setStatus: (status: string) => void,
): void {
  const status = useRef(setStatus);
  status.current = setStatus;

  useEffect(() => {
    const element = video.current;
    const outline = overlay.current;
    if (!running || !libraries || !element || !outline) return;
    let live = true;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const start = () => {
      const height = detectionHeight(element.videoWidth, element.videoHeight);
      const detection = document.createElement('canvas');
      detection.width = DETECTION_WIDTH;
      detection.height = height;
      outline.width = DETECTION_WIDTH;
      outline.height = height;
      const source = detection.getContext('2d', { willReadFrequently: true });
      const drawing = outline.getContext('2d');
      if (!source || !drawing) return;
      let interval = START_INTERVAL_MS;
      let last = -Infinity;
      let times: number[] = [];
      let processed = 0;

      const step = (now: number) => {
        if (!live) return;
        frame = requestAnimationFrame(step);
        if (now - last < interval) return;
        last = now;
        const began = performance.now();
        try {
          source.drawImage(element, 0, 0, DETECTION_WIDTH, height);
          const corners = findCorners(libraries.cv, libraries.scanner, detection);
          drawing.clearRect(0, 0, outline.width, outline.height);
          if (corners) {
            drawing.strokeStyle = '#00FF00';
            drawing.lineWidth = 4;
            drawing.beginPath();
            drawing.moveTo(corners.topLeftCorner.x, corners.topLeftCorner.y);
            drawing.lineTo(corners.topRightCorner.x, corners.topRightCorner.y);
            drawing.lineTo(corners.bottomRightCorner.x, corners.bottomRightCorner.y);
            drawing.lineTo(corners.bottomLeftCorner.x, corners.bottomLeftCorner.y);
            drawing.closePath();
            drawing.stroke();
          }
        } catch (error) {
          console.error('[MobileScanner] Edge detection failed:', error);
        }
        times = keepTime(times, performance.now() - began);
        processed += 1;
        interval = detectionInterval(times, processed, interval);
      };
      frame = requestAnimationFrame(step);
    };

    let checks = 0;
    const waitForVideo = () => {
      if (!live) return;
      if (element.readyState >= 2 && element.videoWidth > 0 && element.videoHeight > 0) {
        if (checks > 0) status.current(`Camera ready: ${element.videoWidth}x${element.videoHeight} ✓`);
        start();
        return;
      }
      checks += 1;
      if (checks > VIDEO_CHECKS) {
        status.current('Video failed to load ✗');
        return;
      }
      status.current(`Waiting for video... (${checks}/${VIDEO_CHECKS})`);
      timer = setTimeout(waitForVideo, VIDEO_CHECK_MS);
    };
    waitForVideo();

    return () => {
      live = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      outline.getContext('2d')?.clearRect(0, 0, outline.width, outline.height);
    };
  }, [video, overlay, libraries, running]);
}
