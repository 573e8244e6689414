// Bulk page selection: page expressions such as "1,3,5-10" or "3n & not 30",
// their lenient fallback and syntax line, the builder's text operations and
// the builder panel (with the tips the tools' page fields show too).

export {
  evaluateSelection,
  parseSelection,
  selectionSyntaxIssue,
  MAX_NESTING,
  UNKNOWN_PAGE_COUNT,
  type SelectionResult,
} from './api/selectionExpression.ts';
export { appendExpression, everyNthPage, firstNPages, insertKeyword, insertOperator, lastNPages, pageRange } from './api/selectionBuilder.ts';
export {
  PageSelectionPanel,
  PageSelectionSyntaxLine,
  PageSelectionTips,
  type PageSelectionPanelProps,
} from './components/PageSelectionPanel.tsx';
