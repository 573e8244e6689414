// Reorganize Pages: a new page order for each PDF, by a mode (reverse,
// booklet, duplex, odd/even, duplicate, remove first/last) or a custom order.

export { ReorganizePagesTool } from './components/ReorganizePagesTool.tsx';
export {
  ORGANISE_MODES,
  buildReorganizeFormData,
  defaultReorganizeParameters,
  reorganizeOperationConfig,
  validateReorganizeParameters,
  type ReorganizeParameters,
} from './api/reorganize.ts';
