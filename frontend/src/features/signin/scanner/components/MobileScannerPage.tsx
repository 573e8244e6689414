import {
  Alert,
  Box,
  Button,
  Card,
  Container,
  FileButton,
  Group,
  Image,
  Loader,
  Progress,
  SimpleGrid,
  Stack,
  Switch,
  Text,
  ThemeIcon,
  Title,
  useComputedColorScheme,
} from '@mantine/core';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useSearchParams } from 'react-router';
import { assetPath } from '../../../../lib/basePath.ts';
import { extractSheet, findCorners } from '../api/detection.ts';
import { checkSession, uploadScans } from '../api/scannerApi.ts';
import { DETECTION_WIDTH, detectionHeight, scaleCorners, sheetSize } from '../api/scannerRules.ts';
import { readImageAsJpeg } from '../api/images.ts';
import { useCamera } from '../hooks/useCamera.ts';
import { useLiveOutline } from '../hooks/useLiveOutline.ts';
import { useScannerLibraries, type ScannerLibraries } from '../hooks/useScannerLibraries.ts';

type Mode = 'choice' | 'camera' | 'file';
type Session = { state: 'unknown' } | { state: 'valid' } | { state: 'invalid'; errorKey: string };

const JPEG_QUALITY = 0.95;
const CLOSE_AFTER_MS = 1500;

/** The frame in `video`, straightened to the paper when detection finds one, as a JPEG data URL. */
function captureFrame(video: HTMLVideoElement, libraries: ScannerLibraries | null, detect: boolean): string {
  const width = video.videoWidth;
  const height = video.videoHeight;
  const frame = document.createElement('canvas');
  frame.width = width;
  frame.height = height;
  frame.getContext('2d')?.drawImage(video, 0, 0, width, height);
  if (detect && libraries) {
    try {
      const small = document.createElement('canvas');
      small.width = DETECTION_WIDTH;
      small.height = detectionHeight(width, height);
      small.getContext('2d')?.drawImage(frame, 0, 0, small.width, small.height);
      const found = findCorners(libraries.cv, libraries.scanner, small);
      if (found) {
        const corners = scaleCorners(found, width / DETECTION_WIDTH);
        const size = sheetSize(corners);
        if (size.width > 0 && size.height > 0) {
          return extractSheet(libraries.cv, frame, size.width, size.height, corners).toDataURL('image/jpeg', JPEG_QUALITY);
        }
      }
    } catch (error) {
      console.error('[MobileScanner] Paper extraction failed, keeping the whole frame:', error);
    }
  }
  return frame.toDataURL('image/jpeg', JPEG_QUALITY);
}

function Header() {
  const { t } = useTranslation();
  const scheme = useComputedColorScheme('light');
  return (
    <Group gap="xs" p="md" data-testid="scanner-header">
      <Image src={assetPath('modern-logo/logo-small.svg')} w={32} h={32} alt="" />
      <Text fw={700} size="lg" c={scheme === 'dark' ? 'white' : 'black'}>
        {t('app.name')}
      </Text>
    </Group>
  );
}

export function MobileScannerPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const sessionId = params.get('session');

  const [session, setSession] = useState<Session>(() =>
    sessionId ? { state: 'unknown' } : { state: 'invalid', errorKey: 'mobileScanner.noSessionMessage' },
  );
  const [mode, setMode] = useState<Mode>('choice');
  const [batch, setBatch] = useState<string[]>([]);
  const [preview, setPreview] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [uploaded, setUploaded] = useState(false);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [cameraError, setCameraError] = useState<string | null>(null);
  const [edgeDetection, setEdgeDetection] = useState(true);
  const [capturing, setCapturing] = useState(false);
  const [status, setStatus] = useState('Initializing...');

  const video = useRef<HTMLVideoElement | null>(null);
  const overlay = useRef<HTMLCanvasElement | null>(null);

  useEffect(() => {
    if (!sessionId) {
      setSession({ state: 'invalid', errorKey: 'mobileScanner.noSessionMessage' });
      return;
    }
    let live = true;
    setSession({ state: 'unknown' });
    void checkSession(sessionId).then((result) => {
      if (!live) return;
      setSession(result.valid ? { state: 'valid' } : { state: 'invalid', errorKey: result.errorKey });
    });
    return () => {
      live = false;
    };
  }, [sessionId]);

  const libraries = useScannerLibraries(setStatus);
  const onCameraFailure = useCallback((errorKey: string) => {
    setCameraError(errorKey);
    setMode('file');
  }, []);
  const cameraActive = session.state === 'valid' && mode === 'camera' && preview === null;
  const camera = useCamera(video, cameraActive, setStatus, onCameraFailure);
  useLiveOutline(video, overlay, libraries, cameraActive && edgeDetection && camera.ready, setStatus);

  const capture = () => {
    const element = video.current;
    if (!element || !element.videoWidth || capturing) return;
    setCapturing(true);
    // The full-size work blocks the page for a moment: let "Processing..." show first.
    requestAnimationFrame(() =>
      setTimeout(() => {
        try {
          setPreview(captureFrame(element, libraries, edgeDetection));
        } finally {
          setCapturing(false);
        }
      }, 0),
    );
  };

  const pickFile = (file: File | null) => {
    if (!file) return;
    setUploadError(null);
    void readImageAsJpeg(file, JPEG_QUALITY).then(
      (image) => setPreview(image),
      (error: unknown) => {
        console.error('[MobileScanner] The chosen image could not be read:', error instanceof Error ? error.message : error);
        setUploadError('mobileScanner.imageUnreadable');
      },
    );
  };

  const upload = async () => {
    const images = [...(preview ? [preview] : []), ...batch];
    if (images.length === 0 || !sessionId) return;
    setUploading(true);
    setUploadError(null);
    setProgress(0);
    try {
      await uploadScans(sessionId, images, setProgress);
      setProgress(100);
      setUploaded(true);
      setTimeout(() => {
        window.close();
        if (!window.closed) void navigate('/');
      }, CLOSE_AFTER_MS);
    } catch (error) {
      console.error('[MobileScanner] Upload failed:', error instanceof Error ? error.message : error);
      setUploadError('mobileScanner.uploadFailed');
    } finally {
      setUploading(false);
    }
  };

  if (session.state === 'unknown') {
    return (
      <Stack align="center" p="xl" data-testid="scanner-validating">
        <Loader />
        <Text>{t('mobileScanner.validating')}</Text>
      </Stack>
    );
  }
  if (session.state === 'invalid') {
    return (
      <Box>
        <Header />
        <Container size="xs" p="md">
          <Alert color="red" title={t('mobileScanner.sessionInvalid')} data-testid="scanner-session-error">
            {t(session.errorKey)}
          </Alert>
        </Container>
      </Box>
    );
  }

  if (uploaded) {
    return (
      <Box>
        <Header />
        <Stack align="center" p="xl" data-testid="scanner-uploaded">
          <ThemeIcon color="green" size={64} radius="xl">
            <Text fz={36} c="white" lh={1}>
              ✓
            </Text>
          </ThemeIcon>
          <Title order={3}>{t('mobileScanner.uploadSuccess')}</Title>
          <Text>{t('mobileScanner.uploadSuccessMessage')}</Text>
        </Stack>
      </Box>
    );
  }

  const showStatus = mode === 'camera' && !status.includes('✓');
  const back = () => {
    setMode('choice');
    setPreview(null);
  };

  return (
    <Box data-testid="mobile-scanner-page">
      <Header />
      <Container size="xs" p="md">
        <Stack gap="md">
          {showStatus && (
            <Text ff="monospace" size="xs" c={status.includes('✗') ? 'red' : 'blue'} data-testid="scanner-status">
              {status}
            </Text>
          )}
          {uploadError && (
            <Alert color="red" withCloseButton onClose={() => setUploadError(null)} data-testid="scanner-upload-error">
              {t(uploadError)}
            </Alert>
          )}
          {uploading && (
            <Stack gap={4} data-testid="scanner-uploading">
              <Text size="sm">{t('mobileScanner.uploading')}</Text>
              <Progress value={progress} />
            </Stack>
          )}
          {cameraError && (
            <Alert color="orange" data-testid="scanner-camera-error">
              {t(cameraError)}
            </Alert>
          )}

          {preview ? (
            <Stack gap="sm" data-testid="scanner-preview">
              <Image src={preview} alt="" radius="sm" />
              <SimpleGrid cols={3} spacing="xs">
                <Button px={4} variant="default" onClick={() => setPreview(null)}>
                  {t('mobileScanner.retake')}
                </Button>
                <Button
                  px={4}
                  variant="light"
                  onClick={() => {
                    setBatch((current) => [...current, preview]);
                    setPreview(null);
                  }}
                >
                  {t('mobileScanner.addToBatch')}
                </Button>
                <Button px={4} onClick={() => void upload()} disabled={uploading}>
                  {t('mobileScanner.upload')}
                </Button>
              </SimpleGrid>
            </Stack>
          ) : mode === 'choice' ? (
            <Stack gap="sm" data-testid="scanner-choice">
              <Title order={3}>{t('mobileScanner.chooseMethod')}</Title>
              <Text c="dimmed">{t('mobileScanner.chooseMethodDescription')}</Text>
              <SimpleGrid cols={{ base: 1, xs: 2 }}>
                <Card withBorder component="button" onClick={() => setMode('camera')} style={{ cursor: 'pointer', textAlign: 'left' }}>
                  <Text fw={600}>{t('mobileScanner.camera')}</Text>
                  <Text size="sm" c="dimmed">
                    {t('mobileScanner.cameraDescription')}
                  </Text>
                </Card>
                <Card withBorder component="button" onClick={() => setMode('file')} style={{ cursor: 'pointer', textAlign: 'left' }}>
                  <Text fw={600}>{t('mobileScanner.fileUpload')}</Text>
                  <Text size="sm" c="dimmed">
                    {t('mobileScanner.fileDescription')}
                  </Text>
                </Card>
              </SimpleGrid>
            </Stack>
          ) : mode === 'camera' ? (
            <Stack gap="sm" data-testid="scanner-camera">
              <Box pos="relative">
                <Button variant="white" size="xs" pos="absolute" top={8} left={8} style={{ zIndex: 2 }} onClick={back}>
                  {'← '}
                  {t('mobileScanner.back')}
                </Button>
                <video ref={video} playsInline muted autoPlay style={{ width: '100%', display: 'block' }} data-testid="scanner-video" />
                <canvas
                  ref={overlay}
                  data-testid="scanner-overlay"
                  style={{
                    position: 'absolute',
                    inset: 0,
                    width: '100%',
                    height: '100%',
                    pointerEvents: 'none',
                    opacity: edgeDetection ? 1 : 0,
                    transition: 'opacity 0.2s',
                  }}
                />
              </Box>
              <Group>
                <Switch
                  label={t('mobileScanner.edgeDetection')}
                  checked={edgeDetection}
                  disabled={!libraries}
                  onChange={(event) => setEdgeDetection(event.currentTarget.checked)}
                  data-testid="scanner-edge-detection"
                />
                {camera.torchAvailable && (
                  <Switch label={t('mobileScanner.flashlight')} checked={camera.torchOn} onChange={camera.toggleTorch} />
                )}
              </Group>
              <Button onClick={capture} disabled={!camera.ready || capturing}>
                {capturing ? t('mobileScanner.processing') : t('mobileScanner.capture')}
              </Button>
            </Stack>
          ) : (
            <Stack gap="sm" data-testid="scanner-file">
              <Button variant="subtle" onClick={back} style={{ alignSelf: 'flex-start' }}>
                {'← '}
                {t('mobileScanner.back')}
              </Button>
              <Text>{t('mobileScanner.selectFilesPrompt')}</Text>
              <FileButton onChange={pickFile} accept="image/*">
                {(props) => <Button {...props}>{t('mobileScanner.selectImage')}</Button>}
              </FileButton>
            </Stack>
          )}

          {batch.length > 0 && (
            <Stack gap="xs" data-testid="scanner-batch">
              <Group justify="space-between">
                <Text fw={600}>
                  {t('mobileScanner.batchImages')} ({batch.length})
                </Text>
                <Group gap="xs">
                  <Button size="xs" variant="default" onClick={() => setBatch([])}>
                    {t('mobileScanner.clearBatch')}
                  </Button>
                  <Button size="xs" onClick={() => void upload()} disabled={uploading}>
                    {t('mobileScanner.uploadAll')}
                  </Button>
                </Group>
              </Group>
              <Group gap="xs">
                {batch.map((image, index) => (
                  <Image key={index} src={image} w={80} h={80} fit="cover" radius="sm" alt="" />
                ))}
              </Group>
            </Stack>
          )}
        </Stack>
      </Container>
    </Box>
  );
}
