// Placeholder thumbnails: a card in the file type's colour with a document
// icon, the type's badge and the file size; encrypted PDFs get a padlock.

const WIDTH = 120;
const HEIGHT = 150;
const FONT_STACK = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';

const TYPE_COLOURS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['#FF6B6B', ['PDF']],
  ['#4ECDC4', ['DOC', 'DOCX', 'ODT']],
  ['#95A5A6', ['TXT', 'RTF']],
  ['#2ECC71', ['XLS', 'XLSX', 'ODS', 'CSV']],
  ['#E67E22', ['PPT', 'PPTX', 'ODP']],
  ['#FF9F43', ['JPG', 'JPEG', 'PNG', 'GIF', 'BMP', 'TIFF', 'WEBP', 'SVG']],
  ['#FD79A8', ['HTML', 'XML']],
  ['#6C5CE7', ['MD']],
  ['#A29BFE', ['EML']],
  ['#9B59B6', ['ZIP', 'RAR', '7Z']],
];
const DEFAULT_COLOUR = '#74B9FF';

export interface PlaceholderPalette {
  gradientTop: string;
  gradientBottom: string;
  border: string;
  icon: string;
  badge: string;
  textPrimary: string;
  textSecondary: string;
}

/** The colours of a file type (its upper-cased extension; anything else is DEFAULT). */
export function placeholderPalette(type: string): PlaceholderPalette {
  const upper = type.toUpperCase();
  const colour = TYPE_COLOURS.find(([, types]) => types.includes(upper))?.[0] ?? DEFAULT_COLOUR;
  return {
    gradientTop: `${colour}20`,
    gradientBottom: `${colour}10`,
    border: `${colour}40`,
    icon: colour,
    badge: colour,
    textPrimary: '#FFFFFF',
    textSecondary: '#666666',
  };
}

/** "0 B", "512 B", "1.5 KB", "2 MB": powers of 1024, one decimal, no trailing zero. */
export function formatFileSize(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  const exponent = Math.min(units.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = Math.round((bytes / 1024 ** exponent) * 10) / 10;
  return `${value} ${units[exponent]}`;
}

/** The upper-cased extension of a file name, or "" when it has none. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toUpperCase() : '';
}

/** The badge's width for a label. */
export function badgeWidth(label: string): number {
  return Math.max(8 * label.length + 16, 40);
}

export interface PlaceholderFile {
  name: string;
  size: number;
}

type Context = CanvasRenderingContext2D;

function roundedRect(ctx: Context, x: number, y: number, width: number, height: number, radius: number): void {
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + width, y, x + width, y + height, radius);
  ctx.arcTo(x + width, y + height, x, y + height, radius);
  ctx.arcTo(x, y + height, x, y, radius);
  ctx.arcTo(x, y, x + width, y, radius);
  ctx.closePath();
}

function drawCard(ctx: Context, palette: PlaceholderPalette, dashed: boolean): void {
  const gradient = ctx.createLinearGradient(0, 0, 0, HEIGHT);
  gradient.addColorStop(0, palette.gradientTop);
  gradient.addColorStop(1, palette.gradientBottom);
  roundedRect(ctx, 8, 8, WIDTH - 16, HEIGHT - 16, 8);
  ctx.fillStyle = gradient;
  ctx.fill();
  ctx.strokeStyle = palette.border;
  ctx.lineWidth = dashed ? 2 : 1.5;
  ctx.setLineDash(dashed ? [4, 4] : []);
  ctx.stroke();
  ctx.setLineDash([]);
}

function drawSize(ctx: Context, palette: PlaceholderPalette, size: number): void {
  ctx.fillStyle = palette.textSecondary;
  ctx.font = `11px ${FONT_STACK}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(formatFileSize(size), WIDTH / 2, HEIGHT - 15);
}

function drawDocumentIcon(ctx: Context, palette: PlaceholderPalette, centreY: number): void {
  const width = 24;
  const height = 28.8;
  const x = WIDTH / 2 - width / 2;
  const y = centreY - height / 2;
  const fold = 7;
  roundedRect(ctx, x, y, width, height, 3);
  ctx.fillStyle = palette.icon;
  ctx.fill();
  ctx.beginPath();
  ctx.moveTo(x + width - fold, y);
  ctx.lineTo(x + width, y + fold);
  ctx.lineTo(x + width - fold, y + fold);
  ctx.closePath();
  ctx.fillStyle = '#FFFFFF40';
  ctx.fill();
}

function drawBadge(ctx: Context, palette: PlaceholderPalette, label: string, centreY: number): void {
  const width = badgeWidth(label);
  roundedRect(ctx, WIDTH / 2 - width / 2, centreY - 11, width, 22, 11);
  ctx.fillStyle = palette.badge;
  ctx.fill();
  ctx.fillStyle = palette.textPrimary;
  ctx.font = `bold 11px ${FONT_STACK}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(label, WIDTH / 2, centreY);
}

function drawPadlock(ctx: Context, palette: PlaceholderPalette, centreX: number, centreY: number): void {
  ctx.fillStyle = palette.icon;
  ctx.strokeStyle = palette.icon;
  roundedRect(ctx, centreX - 12, centreY - 4, 24, 20, 3);
  ctx.fill();
  ctx.beginPath();
  ctx.lineWidth = 3;
  ctx.arc(centreX, centreY - 4, 8, Math.PI, 0);
  ctx.stroke();
  ctx.beginPath();
  ctx.fillStyle = '#FFFFFF';
  ctx.arc(centreX, centreY + 5, 2.5, 0, 2 * Math.PI);
  ctx.fill();
}

function render(draw: (ctx: Context) => void): string {
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Could not get canvas context');
  try {
    draw(ctx);
    return canvas.toDataURL('image/png');
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** The placeholder of a file of any type, as a PNG data URL. */
export function createPlaceholderThumbnail(file: PlaceholderFile): string {
  const extension = fileExtension(file.name);
  const palette = placeholderPalette(extension);
  return render((ctx) => {
    drawCard(ctx, palette, false);
    drawDocumentIcon(ctx, palette, 45);
    drawBadge(ctx, palette, extension || 'FILE', 90);
    drawSize(ctx, palette, file.size);
  });
}

/** The placeholder of a PDF that needs a password, as a PNG data URL. */
export function createEncryptedPdfThumbnail(file: PlaceholderFile): string {
  const palette = placeholderPalette('PDF');
  return render((ctx) => {
    drawCard(ctx, palette, true);
    drawPadlock(ctx, palette, WIDTH / 2, HEIGHT / 2 - 10);
    ctx.fillStyle = palette.icon;
    ctx.font = `bold 14px ${FONT_STACK}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('PDF', WIDTH / 2, HEIGHT / 2 + 35);
    drawSize(ctx, palette, file.size);
  });
}
