import { useEffect, useRef, useState, type RefObject } from 'react';

interface TorchCapabilities extends MediaTrackCapabilities {
  torch?: boolean;
  focusMode?: string[];
  exposureMode?: string[];
}

export interface CameraState {
  ready: boolean;
  torchAvailable: boolean;
  torchOn: boolean;
  toggleTorch: () => void;
}

/**
 * The rear camera in `video` while `active`; every track is stopped when it
 * is not. A missing camera interface or a refusal hands over to file mode
 * through `onFailure` with the error's key.
 */
export function useCamera(
  video: RefObject<HTMLVideoElement | null>,
  active: boolean,
  setStatus: (status: string) => void,
  onFailure: (errorKey: string) => void,
): CameraState {
  const [ready, setReady] = useState(false);
  const [torchAvailable, setTorchAvailable] = useState(false);
  const [torchOn, setTorchOn] = useState(false);
  const track = useRef<MediaStreamTrack | null>(null);
  const handlers = useRef({ setStatus, onFailure });
  handlers.current = { setStatus, onFailure };

  useEffect(() => {
    if (!active) return;
    let live = true;
    let stream: MediaStream | null = null;
    const element = video.current;
    const stop = () => {
      stream?.getTracks().forEach((each) => each.stop());
      stream = null;
      track.current = null;
    };

    if (!navigator.mediaDevices?.getUserMedia) {
      handlers.current.setStatus('Camera API not available ✗');
      handlers.current.onFailure('mobileScanner.httpsRequired');
      return;
    }
    navigator.mediaDevices
      .getUserMedia({
        video: {
          facingMode: 'environment',
          width: { ideal: 1920, max: 1920 },
          height: { ideal: 1080, max: 1080 },
        },
        audio: false,
      })
      .then((granted) => {
        if (!live) {
          granted.getTracks().forEach((each) => each.stop());
          return;
        }
        stream = granted;
        const [videoTrack] = granted.getVideoTracks();
        track.current = videoTrack ?? null;
        if (element) {
          element.srcObject = granted;
          const known = () => {
            if (!live || !element.videoWidth) return;
            handlers.current.setStatus(`Camera ready: ${element.videoWidth}x${element.videoHeight} ✓`);
            setReady(true);
          };
          element.addEventListener('loadedmetadata', known, { once: true });
          if (element.readyState >= 1) known();
          void element.play().catch(() => {});
        }
        const capabilities = (videoTrack?.getCapabilities?.() ?? {}) as TorchCapabilities;
        const advanced: Record<string, string>[] = [];
        if (capabilities.focusMode?.includes('continuous')) advanced.push({ focusMode: 'continuous' });
        if (capabilities.exposureMode?.includes('continuous')) advanced.push({ exposureMode: 'continuous' });
        if (advanced.length > 0 && videoTrack) {
          videoTrack
            .applyConstraints({ advanced } as MediaTrackConstraints)
            .catch((error: unknown) => console.warn('[MobileScanner] Camera settings not applied:', error));
        }
        setTorchAvailable(capabilities.torch === true);
      })
      .catch((error: unknown) => {
        if (!live) return;
        console.error('[MobileScanner] Camera access failed:', error instanceof Error ? error.name : error);
        handlers.current.setStatus('Camera access denied ✗');
        handlers.current.onFailure('mobileScanner.cameraAccessDenied');
      });

    return () => {
      live = false;
      stop();
      if (element) element.srcObject = null;
      setReady(false);
      setTorchAvailable(false);
      setTorchOn(false);
    };
  }, [active, video]);

  const toggleTorch = () => {
    const current = track.current;
    if (!current) return;
    const next = !torchOn;
    current
      .applyConstraints({ advanced: [{ torch: next } as MediaTrackConstraintSet] })
      .then(() => setTorchOn(next))
      .catch((error: unknown) => console.error('[MobileScanner] Torch switch failed:', error));
  };

  return { ready, torchAvailable, torchOn, toggleTorch };
}
