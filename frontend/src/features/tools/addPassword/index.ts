// Add Password: each PDF encrypted with user and owner passwords, a key
// length and permission restrictions.

export { AddPasswordTool } from './components/AddPasswordTool.tsx';
export {
  KEY_LENGTHS,
  PERMISSION_FLAGS,
  addPasswordOperationConfig,
  buildAddPasswordFormData,
  defaultAddPasswordParameters,
  type AddPasswordParameters,
} from './api/addPassword.ts';
