// The nested layers of the viewer, in mounting order. Each nested feature
// (annotations, forms, ruler) adds its `ViewerExtension` here through its
// own index.ts.

import type { ViewerExtension } from '../api/extensions.ts';
import { annotationExtension } from '../annotations/index.ts';
import { formFillExtension } from '../forms/index.ts';
import { rulerExtension } from '../ruler/index.ts';

export const VIEWER_EXTENSIONS: readonly ViewerExtension[] = [formFillExtension, annotationExtension, rulerExtension];
