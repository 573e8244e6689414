// Unlocking password-protected PDFs through the document server.

export { EncryptedPdfUnlockPrompt } from './EncryptedPdfUnlockPrompt.tsx';
export { REMOVE_PASSWORD_TOOL, UnlockController, type UnlockDeps, type UnlockHost, type UnlockView } from './unlockController.ts';
export { isEncryptedStub } from './unlockQueue.ts';
export { REMOVE_PASSWORD_PATH } from './unlockRequest.ts';
