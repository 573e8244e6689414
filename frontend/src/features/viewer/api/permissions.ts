// Document permissions as the PDF's user-access bits give them.

import type { DocumentPermissionsState } from './bridgeTypes.ts';

export const PermissionFlag = {
  Print: 4,
  ModifyContents: 8,
  CopyContents: 16,
  ModifyAnnotations: 32,
  FillForms: 256,
  ExtractForAccessibility: 512,
  AssembleDocument: 1024,
  PrintHighQuality: 2048,
  AllowAll: 3900,
} as const;

/** Granted when the word is 0 (no restrictions), is every flag, or has the flag's bit. */
export function permissionGranted(permissions: number, flag: number): boolean {
  return permissions === 0 || permissions === PermissionFlag.AllowAll || (permissions & flag) === flag;
}

export function permissionsState(
  permissions: number = PermissionFlag.AllowAll,
  isEncrypted = false,
  isOwnerUnlocked = false,
): DocumentPermissionsState {
  const has = (flag: number) => permissionGranted(permissions, flag);
  return {
    isEncrypted,
    isOwnerUnlocked,
    permissions,
    canPrint: has(PermissionFlag.Print),
    canModifyContents: has(PermissionFlag.ModifyContents),
    canCopyContents: has(PermissionFlag.CopyContents),
    canModifyAnnotations: has(PermissionFlag.ModifyAnnotations),
    canFillForms: has(PermissionFlag.FillForms),
    canExtractForAccessibility: has(PermissionFlag.ExtractForAccessibility),
    canAssembleDocument: has(PermissionFlag.AssembleDocument),
    canPrintHighQuality: has(PermissionFlag.PrintHighQuality),
  };
}

export const DEFAULT_PERMISSIONS: DocumentPermissionsState = permissionsState();

export function permissionsApi(state: DocumentPermissionsState) {
  return {
    hasPermission: (flag: number) => permissionGranted(state.permissions, flag),
    hasAllPermissions: (flags: readonly number[]) => flags.every((flag) => permissionGranted(state.permissions, flag)),
    /** The owner password, once given, grants everything. */
    getEffectivePermission: (flag: number) => state.isOwnerUnlocked || permissionGranted(state.permissions, flag),
  };
}
