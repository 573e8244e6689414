import { QRCodeSVG } from 'qrcode.react';
import { basePath } from '../../../../lib/basePath.ts';

export const MFA_QR_SIZE = 168;
export const MFA_LOGO_SIZE = 36;
export const MFA_LOGO_PATH = '/modern-logo/QuorvanePDFLogoNoTextDark.svg';

/** The enrolment address as a QR code: error correction H, the small logo in the middle over cleared modules. */
export function MfaQrCode({ value, title }: { value: string; title: string }) {
  return (
    <QRCodeSVG
      value={value}
      size={MFA_QR_SIZE}
      level="H"
      title={title}
      imageSettings={{ src: `${basePath()}${MFA_LOGO_PATH}`, height: MFA_LOGO_SIZE, width: MFA_LOGO_SIZE, excavate: true }}
      data-testid="mfa-qr"
    />
  );
}
