// The catalogue's one table: every tool with its category, endpoints, file
// limit, URL paths and (where it has landed) its screen. The lists of the
// picker, the URL aliases and the availability names all derive from here.

import type { ComponentType } from 'react';

export type CategoryId = 'recommendedTools' | 'standardTools' | 'advancedTools';

export const SUBCATEGORIES = [
  { id: 'signing', colour: 'var(--category-color-signing)' },
  { id: 'documentSecurity', colour: 'var(--category-color-security)' },
  { id: 'verification', colour: 'var(--category-color-verification)' },
  { id: 'documentReview', colour: 'var(--category-color-general)' },
  { id: 'pageFormatting', colour: 'var(--category-color-formatting)' },
  { id: 'extraction', colour: 'var(--category-color-extraction)' },
  { id: 'removal', colour: 'var(--category-color-removal)' },
  { id: 'automation', colour: 'var(--category-color-automation)' },
  { id: 'general', colour: 'var(--category-color-general)' },
  { id: 'advancedFormatting', colour: 'var(--category-color-formatting)' },
  { id: 'developerTools', colour: 'var(--category-color-developer)' },
] as const;

export type SubcategoryId = (typeof SUBCATEGORIES)[number]['id'];

export const UNKNOWN_SUBCATEGORY_COLOUR = '#7882FF';

/** Ids that `handleToolSelect` accepts without a record: the viewer's reader mode and form filling. */
export const READ_TOOL = 'read';
export const FORM_FILL_TOOL = 'formFill';
export const MULTI_TOOL = 'multiTool';

/** What a tool screen gets from the tool panel (through the runner's host); screens take no props. */
export type ToolScreen = ComponentType;

export interface ToolDefinition {
  id: string;
  icon: string;
  categoryId: CategoryId;
  subcategoryId: SubcategoryId;
  endpoints: readonly string[];
  maxFiles?: number;
  /** URL paths that open the tool; the first one is the path the UI writes. */
  paths: readonly string[];
  workbench?: 'viewer' | 'pageEditor';
  versionStatus?: 'alpha';
  supportedFormats?: readonly string[];
  link?: string;
  /** Loads the tool's settings screen; absent while the screen has not landed. */
  screen?: () => Promise<ToolScreen>;
}

const R = 'recommendedTools';
const S = 'standardTools';

/** The split methods' endpoints, in the methods' order (kept equal to the split tool's own table by a test). */
export const SPLIT_ENDPOINTS = [
  'split-pages',
  'split-pdf-by-chapters',
  'split-pdf-by-sections',
  'split-by-size-or-count',
  'auto-split-pdf',
  'split-for-poster-print',
] as const;

export const TOOL_TABLE: readonly ToolDefinition[] = [
  { id: 'pdfTextEditor', icon: 'edit-document-rounded', categoryId: R, subcategoryId: 'general', endpoints: ['text-editor-pdf'], maxFiles: 1, paths: ['/pdf-text-editor'], versionStatus: 'alpha' },
  {
    id: 'merge',
    icon: 'library-add-rounded',
    categoryId: R,
    subcategoryId: 'general',
    endpoints: ['merge-pdfs'],
    maxFiles: -1,
    paths: ['/merge', '/merge-pdfs'],
    screen: () => import('../../merge/index.ts').then((m) => m.MergeTool),
  },
  { id: 'certSign', icon: 'workspace-premium-rounded', categoryId: S, subcategoryId: 'signing', endpoints: ['cert-sign'], maxFiles: -1, paths: ['/cert-sign', '/manage-signatures'] },
  { id: 'sign', icon: 'signature-rounded', categoryId: S, subcategoryId: 'signing', endpoints: ['sign'], paths: ['/sign'] },
  { id: 'addText', icon: 'text-fields-rounded', categoryId: S, subcategoryId: 'general', endpoints: ['sign'], paths: ['/add-text'] },
  { id: 'addImage', icon: 'image-rounded', categoryId: S, subcategoryId: 'general', endpoints: ['add-image'], paths: ['/add-image'] },
  { id: 'annotate', icon: 'edit-note-rounded', categoryId: S, subcategoryId: 'general', endpoints: ['view-pdf'], paths: ['/annotate', '/annotations'], workbench: 'viewer' },
  {
    id: 'addPassword',
    icon: 'password-rounded',
    categoryId: S,
    subcategoryId: 'documentSecurity',
    endpoints: ['add-password'],
    maxFiles: -1,
    paths: ['/add-password'],
    screen: () => import('../../addPassword/index.ts').then((m) => m.AddPasswordTool),
  },
  { id: 'watermark', icon: 'branding-watermark-rounded', categoryId: S, subcategoryId: 'documentSecurity', endpoints: ['add-watermark'], maxFiles: -1, paths: ['/watermark', '/add-watermark'] },
  { id: 'addStamp', icon: 'approval-rounded', categoryId: S, subcategoryId: 'documentSecurity', endpoints: ['add-stamp'], maxFiles: -1, paths: ['/add-stamp', '/stamp'] },
  {
    id: 'crop',
    icon: 'crop-rounded',
    categoryId: S,
    subcategoryId: 'pageFormatting',
    endpoints: ['crop'],
    maxFiles: -1,
    paths: ['/crop'],
    screen: () => import('../../crop/index.ts').then((m) => m.CropTool),
  },
  {
    id: 'rotate',
    icon: 'rotate-right-rounded',
    categoryId: S,
    subcategoryId: 'pageFormatting',
    endpoints: ['rotate-pdf'],
    maxFiles: -1,
    paths: ['/rotate', '/rotate-pdf'],
    screen: () => import('../../rotate/index.ts').then((m) => m.RotateTool),
  },
  {
    id: 'split',
    icon: 'content-cut-rounded',
    categoryId: S,
    subcategoryId: 'pageFormatting',
    endpoints: SPLIT_ENDPOINTS,
    paths: ['/split', '/split-pdfs', '/auto-split-pdf', '/auto-size-split-pdf', '/split-by-size-or-count', '/split-pdf-by-sections', '/split-pdf-by-chapters'],
    screen: () => import('../../split/index.ts').then((m) => m.SplitTool),
  },
  {
    id: 'reorganizePages',
    icon: 'move-down-rounded',
    categoryId: S,
    subcategoryId: 'pageFormatting',
    endpoints: ['rearrange-pages'],
    paths: ['/reorganize-pages', '/pdf-organizer'],
    screen: () => import('../../reorganizePages/index.ts').then((m) => m.ReorganizePagesTool),
  },
  {
    id: 'scalePages',
    icon: 'crop-free-rounded',
    categoryId: S,
    subcategoryId: 'pageFormatting',
    endpoints: ['scale-pages'],
    maxFiles: -1,
    paths: ['/scale-pages'],
    screen: () => import('../../scalePages/index.ts').then((m) => m.ScalePagesTool),
  },
  {
    id: 'addPageNumbers',
    icon: '123-rounded',
    categoryId: S,
    subcategoryId: 'pageFormatting',
    endpoints: ['add-page-numbers'],
    maxFiles: -1,
    paths: ['/add-page-numbers'],
    screen: () => import('../../addPageNumbers/index.ts').then((m) => m.AddPageNumbersTool),
  },
  {
    id: 'extractPages',
    icon: 'upload-rounded',
    categoryId: S,
    subcategoryId: 'extraction',
    endpoints: ['rearrange-pages'],
    paths: ['/extract-pages', '/extract-page'],
    screen: () => import('../../extractPages/index.ts').then((m) => m.ExtractPagesTool),
  },
  { id: 'extractImages', icon: 'photo-library-rounded', categoryId: S, subcategoryId: 'extraction', endpoints: ['extract-images'], maxFiles: -1, paths: ['/extract-images'] },
  {
    id: 'removePages',
    icon: 'delete-rounded',
    categoryId: S,
    subcategoryId: 'removal',
    endpoints: ['remove-pages'],
    maxFiles: 1,
    paths: ['/remove-pages'],
    screen: () => import('../../removePages/index.ts').then((m) => m.RemovePagesTool),
  },
  {
    id: 'removeBlanks',
    icon: 'scan-delete-rounded',
    categoryId: S,
    subcategoryId: 'removal',
    endpoints: ['remove-blanks'],
    maxFiles: 1,
    paths: ['/remove-blanks'],
    screen: () => import('../../removeBlanks/index.ts').then((m) => m.RemoveBlanksTool),
  },
  { id: 'removeAnnotations', icon: 'thread-unread-rounded', categoryId: S, subcategoryId: 'removal', endpoints: ['remove-annotations'], maxFiles: -1, paths: ['/remove-annotations'] },
  { id: 'removeImage', icon: 'remove-selection-rounded', categoryId: S, subcategoryId: 'removal', endpoints: ['remove-image-pdf'], maxFiles: -1, paths: ['/remove-image', '/remove-image-pdf'] },
  { id: 'compare', icon: 'compare-rounded', categoryId: R, subcategoryId: 'general', endpoints: ['compare'], maxFiles: 2, paths: ['/compare'] },
  {
    id: 'compress',
    icon: 'zoom-in-map-rounded',
    categoryId: R,
    subcategoryId: 'general',
    endpoints: ['compress-pdf'],
    maxFiles: -1,
    paths: ['/compress', '/compress-pdf'],
    screen: () => import('../../compress/index.ts').then((m) => m.CompressTool),
  },
  {
    id: 'convert',
    icon: 'sync-alt-rounded',
    categoryId: R,
    subcategoryId: 'general',
    endpoints: ['pdf-to-word', 'pdf-to-presentation', 'pdf-to-xlsx'],
    maxFiles: -1,
    supportedFormats: ['pdf'],
    paths: [
      '/convert',
      '/convert-pdf',
      '/file-to-pdf',
      '/eml-to-pdf',
      '/html-to-pdf',
      '/markdown-to-pdf',
      '/pdf-to-csv',
      '/pdf-to-xlsx',
      '/pdf-to-img',
      '/pdf-to-markdown',
      '/pdf-to-pdfa',
      '/pdf-to-word',
      '/pdf-to-xml',
      '/cbr-to-pdf',
      '/pdf-to-cbr',
      '/cbz-to-pdf',
      '/pdf-to-cbz',
      '/img-to-pdf',
      '/pdf-to-presentation',
      '/pdf-to-text',
      '/pdf-to-html',
    ],
  },
  { id: 'ocr', icon: 'quick-reference-all-outline-rounded', categoryId: R, subcategoryId: 'general', endpoints: ['ocr-pdf'], maxFiles: -1, paths: ['/ocr', '/ocr-pdf'] },
  { id: 'redact', icon: 'visibility-off-rounded', categoryId: R, subcategoryId: 'general', endpoints: ['auto-redact'], maxFiles: -1, paths: ['/redact', '/auto-redact'] },
  { id: 'multiTool', icon: 'dashboard-customize-rounded', categoryId: R, subcategoryId: 'general', endpoints: ['multi-tool'], maxFiles: -1, paths: ['/multi-tool'], workbench: 'pageEditor' },
];
