// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  appendExpression,
  everyNthPage,
  firstNPages,
  insertKeyword,
  insertOperator,
  lastNPages,
  pageRange,
} from './selectionBuilder.ts';
import { evaluateSelection, parseSelection, selectionSyntaxIssue } from './selectionExpression.ts';

describe('page-selection expressions', () => {
  it.each([
    ['1,3,5-7', [1, 3, 5, 6, 7]],
    ['7-5', [5, 6, 7]],
    ['8-15', [8, 9, 10]],
    ['0', []],
    ['12', []],
    ['odd & 1-6', [1, 3, 5]],
    ['even, 1', [1, 2, 4, 6, 8, 10]],
    ['1-10 & even & !4-6', [2, 8, 10]],
    ['not 3n', [1, 2, 4, 5, 7, 8, 10]],
    ['3n+1', [1, 4, 7, 10]],
    ['2*n', [2, 4, 6, 8, 10]],
    ['0n+5', []],
    ['2n-1', [1, 3, 5, 7, 9]],
    ['(1-3 | 8) and not 2', [1, 3, 8]],
    ['1-3 | 8 and not 8', [1, 2, 3]],
    ['ODD AND NOT 1 OR 10', [3, 5, 7, 9, 10]],
    ['  4 n + 2 ', [2, 6, 10]],
    ['100n-95', [5]],
    ['1-99999999999999999999999999', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['99999999999999999999n+3', [3]],
  ])('%s with 10 pages gives %j', (input, pages) => {
    const result = evaluateSelection(input, 10);
    expect(result).toEqual({ pages, parsed: true });
  });

  it.each([
    ['1-3 x', [], "Malformed expression at: '1-3 x'. Falling back to CSV interpretation."],
    ['1,  2 ,abc,4-5', [1, 2, 4, 5], "Malformed expression at: 'abc'. Falling back to CSV interpretation."],
    ['3-, 5', [5], "Malformed expression at: '3-'. Falling back to CSV interpretation."],
    ['(1-3', [], "Malformed expression at: '(1-3'. Falling back to CSV interpretation."],
    ['0-20,,', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 'Malformed expression. Falling back to CSV interpretation.'],
    ['oddx', [], "Malformed expression at: 'oddx'. Falling back to CSV interpretation."],
  ])('%s does not parse and falls back to the comma list', (input, pages, note) => {
    expect(evaluateSelection(input, 10)).toEqual({ pages, parsed: false, note });
  });

  it('selects nothing from an empty document, whatever the input', () => {
    for (const input of ['1', '1-5', 'odd', 'not 3', '1,2,x', '0-5,']) expect(parseSelection(input, 0)).toEqual([]);
    expect(parseSelection('1-3', 2.9)).toEqual([1, 2]);
    expect(parseSelection('1-3', -4)).toEqual([]);
  });

  it('survives hostile input without overflowing the stack or looping long', () => {
    const nested = '('.repeat(5000) + '1' + ')'.repeat(5000);
    expect(evaluateSelection(nested, 10)).toMatchObject({ pages: [], parsed: false });
    expect(evaluateSelection('!'.repeat(10000) + '1', 10)).toMatchObject({ parsed: false });
    expect(evaluateSelection('not '.repeat(2500) + '1', 10)).toMatchObject({ parsed: false });
    // A shallow nesting still parses.
    expect(evaluateSelection('(((((1-2)))))', 10)).toEqual({ pages: [1, 2], parsed: true });
    expect(evaluateSelection('9'.repeat(10000), 10)).toEqual({ pages: [], parsed: true });
    const long = Array.from({ length: 2500 }, (_, i) => String((i * 7) % 5000)).join(',');
    expect(parseSelection(long, 5000)).toHaveLength(new Set(long.split(',').filter((n) => n !== '0')).size);
    expect(parseSelection('1n', 100000)).toHaveLength(100000);
    expect(parseSelection('1-1000000000000', 3)).toEqual([1, 2, 3]);
  });

  it('shows the syntax line only for text that needed the fallback', () => {
    expect(selectionSyntaxIssue('')).toBeNull();
    expect(selectionSyntaxIssue('   ')).toBeNull();
    expect(selectionSyntaxIssue('1,3,5-10')).toBeNull();
    expect(selectionSyntaxIssue('500-600')).toBeNull();
    expect(selectionSyntaxIssue('1,  2 ,abc,4-5', 10)).toBe('bulkSelection.syntaxError');
    expect(selectionSyntaxIssue('1 &', null)).toBe('bulkSelection.syntaxError');
  });
});

describe('the selection builder', () => {
  it.each<[string, (current: string) => string, string]>([
    ['1-5', (c) => insertOperator(c, 'and'), '1-5 and '],
    ['1-5 and', (c) => insertOperator(c, 'not'), '1-5 and not '],
    ['1-5 and not', (c) => insertOperator(c, 'or'), '1-5 or '],
    ['1-5 &', (c) => insertOperator(c, 'not'), '1-5 and not '],
    ['1-5 | ', (c) => insertOperator(c, 'not'), '1-5 or not '],
    ['1-5 or not ', (c) => insertOperator(c, 'not'), '1-5 or not '],
    ['1-5 and !', (c) => insertOperator(c, 'and'), '1-5 and '],
    ['1-5,', (c) => insertOperator(c, 'and'), '1-5 and '],
    ['', (c) => insertOperator(c, 'not'), 'not '],
    ['2', (c) => firstNPages(c, 3, 10), '2 or 1-3'],
    ['', (c) => firstNPages(c, 30.7, 10), '1-10'],
    ['', (c) => firstNPages(c, 0, 10), ''],
    ['', (c) => firstNPages(c, Number.NaN, 10), ''],
    ['', (c) => lastNPages(c, 4, 10), '7-10'],
    ['1 and', (c) => lastNPages(c, 40, 10), '1 and 1-10'],
    ['', (c) => lastNPages(c, 4, 0), ''],
    ['', (c) => everyNthPage(c, 3.9), '3n'],
    ['odd &', (c) => everyNthPage(c, 0.5), 'odd & 1n'],
    ['', (c) => pageRange(c, 8, 3, 10), '3-8'],
    ['', (c) => pageRange(c, -2, 30, 10), '1-10'],
    ['', (c) => pageRange(c, 15, 20, 10), ''],
    ['4', (c) => pageRange(c, 15, 20, 0), '4 or 15-20'],
    ['', (c) => insertKeyword(c, 'even'), 'even '],
    ['1-5 not', (c) => insertKeyword(c, 'odd'), '1-5 not odd '],
    ['  1-5  ', (c) => insertKeyword(c, 'odd'), '1-5 or odd '],
    ['3', (c) => appendExpression(c, '4'), '3 or 4'],
  ])('%j → %s', (current, action, expected) => {
    expect(action(current)).toBe(expected);
  });

  it('writes expressions that select what their forms say', () => {
    expect(parseSelection(lastNPages('', 4, 10), 10)).toEqual([7, 8, 9, 10]);
    expect(parseSelection(insertOperator(insertOperator(firstNPages('', 6, 10), 'and'), 'not') + '2', 10)).toEqual([1, 3, 4, 5, 6]);
  });
});
