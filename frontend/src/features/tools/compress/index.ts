// Compress: each PDF made smaller by a level or towards a target size.

export { CompressTool } from './components/CompressTool.tsx';
export {
  buildCompressFormData,
  compressOperationConfig,
  defaultCompressParameters,
  detailMarkFor,
  lineArtAvailable,
  validateCompressParameters,
  type CompressParameters,
} from './api/compress.ts';
