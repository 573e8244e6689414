// Add Password: each file encrypted with a user and an owner password, a key
// length and permission restrictions. The passwords live only in the
// screen's memory: they are sent, never stored or logged.

import { ToolType, boolText, formWithFiles, toolErrorMessage, type ToolOperationConfig } from '../../runner/index.ts';

export const PERMISSION_FLAGS = [
  'preventAssembly',
  'preventExtractContent',
  'preventExtractForAccessibility',
  'preventFillInForm',
  'preventModify',
  'preventModifyAnnotations',
  'preventPrinting',
  'preventPrintingFaithful',
] as const;

export type PermissionFlag = (typeof PERMISSION_FLAGS)[number];

export const KEY_LENGTHS = [40, 128, 256] as const;
export type KeyLength = (typeof KEY_LENGTHS)[number];

export interface AddPasswordParameters {
  password: string;
  ownerPassword: string;
  keyLength: KeyLength;
  permissions: Record<PermissionFlag, boolean>;
}

export const defaultAddPasswordParameters: AddPasswordParameters = {
  password: '',
  ownerPassword: '',
  keyLength: 128,
  permissions: Object.fromEntries(PERMISSION_FLAGS.map((flag) => [flag, false])) as Record<PermissionFlag, boolean>,
};

export const ADD_PASSWORD_ENDPOINT = '/api/v1/security/add-password';
export const ADD_PASSWORD_ENDPOINT_NAME = 'add-password';

export function buildAddPasswordFormData(parameters: AddPasswordParameters, file: File | File[]): FormData {
  const form = formWithFiles(file);
  form.append('password', parameters.password);
  form.append('ownerPassword', parameters.ownerPassword);
  form.append('keyLength', String(parameters.keyLength));
  for (const flag of PERMISSION_FLAGS) form.append(flag, boolText(parameters.permissions[flag]));
  return form;
}

export const addPasswordOperationConfig: ToolOperationConfig<AddPasswordParameters> = {
  toolType: ToolType.singleFile,
  operationType: 'addPassword',
  endpoint: ADD_PASSWORD_ENDPOINT,
  buildFormData: buildAddPasswordFormData,
  defaultParameters: defaultAddPasswordParameters,
  getErrorMessage: toolErrorMessage('addPassword.error.failed', 'An error occurred while encrypting the PDF.'),
};
