// Form filling in the viewer: the form-fill context (`FormFillProvider`,
// `useFormFill`, `useFieldValue`, `useAllFormValues`), the field overlay on
// every page and the form bar, plugged into the viewer as one extension.

import type { ViewerExtension } from '../api/extensions.ts';
import { FormFieldLayer } from './components/FormFieldLayer.tsx';
import { FormOverlay } from './components/FormOverlay.tsx';
import { FormFillProvider } from './context/FormFillContext.tsx';

export { FormFillProvider, useFormFill, useFieldValue, useAllFormValues, type FormFillContextValue } from './context/FormFillContext.tsx';
export type { FormField, FormFieldType, FormFillState, FormProviderMode, WidgetCoordinates } from './api/types.ts';

export const formFillExtension: ViewerExtension = {
  id: 'forms',
  Provider: FormFillProvider,
  pageLayers: [{ slot: 'formFields', Component: FormFieldLayer }],
  Overlay: FormOverlay,
};
