// Reads what the viewer needs from the whole of one document (see
// documentReads.ts): given the file, answers its form fields and measure
// scales, each read as the page would read it.

// A worker holds only what it imports: the forms' and the ruler's indexes
// would bring their components (and the page's framework) into it.
// eslint-disable-next-line boundaries/feature-boundaries -- see above
import { readFormFields } from '../forms/api/localProvider.ts';
// eslint-disable-next-line boundaries/feature-boundaries -- see above
import { readPageMeasureScales } from '../ruler/api/measureScales.ts';
import type { WorkerAnswer } from './documentReads.ts';

const scope = self as unknown as { onmessage: ((event: MessageEvent<Blob>) => void) | null; postMessage(message: WorkerAnswer): void };

// The readers' warnings go to the page, which logs them where its own go.
const warnings: string[][] = [];
console.warn = (...parts: unknown[]) => {
  warnings.push(parts.map((part) => (part instanceof Error ? `${part.name}: ${part.message}` : String(part))));
};

scope.onmessage = (event) => {
  const file = event.data;
  void Promise.all([readFormFields(file), readPageMeasureScales(file)]).then(([fields, scales]) =>
    scope.postMessage({ fields, scales, warnings: warnings.splice(0) }),
  );
};
