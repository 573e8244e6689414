// The ruler: distances measured on the pages in paper units, or in the
// real-world units of the PDF's measure dictionaries, drawn over the viewer.

import type { ViewerExtension } from '../api/extensions.ts';
import { RulerOverlay } from './components/RulerOverlay.tsx';

export type { MeasureScale, PageMeasureScales, RulerMeasurement, RulerPoint } from './api/rulerRules.ts';

export const rulerExtension: ViewerExtension = {
  id: 'ruler',
  Overlay: RulerOverlay,
};
