// Page-selection expressions such as "1,3,5-10", "odd & 1-20" or
// "3n & not 30", evaluated against a page count. A recursive-descent parser
// over the text; sets are kept as sorted, disjoint intervals so that ranges
// over huge numbers cost nothing. Text that does not parse is read leniently
// as a comma list instead.

/** Deeper nesting of "(" or "not" than this is not parsed: the text falls back to the comma list. */
export const MAX_NESTING = 200;

/**
 * Numbers beyond this are clipped to it: far past any page count, and small
 * enough that sums and products of two of them stay exact.
 */
const NUMBER_CAP = 2 ** 40;

/** Inclusive [from, to] pairs, ascending, disjoint and not touching. */
type PageSet = Array<readonly [number, number]>;

export interface SelectionResult {
  /** Selected page numbers: 1..max, ascending, without duplicates. */
  pages: number[];
  /** False when the text did not parse and the comma-list reading was used. */
  parsed: boolean;
  /** Why the comma-list reading was used. */
  note?: string;
}

class ParseError extends Error {}

function normaliseMax(max: number): number {
  if (!Number.isFinite(max)) return max > 0 ? NUMBER_CAP : 0;
  return Math.max(0, Math.min(NUMBER_CAP, Math.floor(max)));
}

function readNumber(digits: string): number {
  // Leading zeros aside, a number of more than 13 digits is past the cap anyway.
  const significant = digits.replace(/^0+(?=\d)/, '');
  if (significant.length > 13) return NUMBER_CAP;
  return Math.min(NUMBER_CAP, Number(significant));
}

function range(from: number, to: number, max: number): PageSet {
  const low = Math.max(1, Math.min(from, to));
  const high = Math.min(max, Math.max(from, to));
  return low <= high ? [[low, high]] : [];
}

function union(a: PageSet, b: PageSet): PageSet {
  if (a.length === 0) return b;
  if (b.length === 0) return a;
  const out: Array<[number, number]> = [];
  const add = ([from, to]: readonly [number, number]) => {
    const last = out[out.length - 1];
    if (last && from <= last[1] + 1) last[1] = Math.max(last[1], to);
    else out.push([from, to]);
  };
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (j >= b.length || (i < a.length && a[i]![0] <= b[j]![0])) add(a[i++]!);
    else add(b[j++]!);
  }
  return out;
}

function intersection(a: PageSet, b: PageSet): PageSet {
  const out: Array<[number, number]> = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const [aFrom, aTo] = a[i]!;
    const [bFrom, bTo] = b[j]!;
    const from = Math.max(aFrom, bFrom);
    const to = Math.min(aTo, bTo);
    if (from <= to) out.push([from, to]);
    if (aTo < bTo) i++;
    else j++;
  }
  return out;
}

function complement(a: PageSet, max: number): PageSet {
  const out: Array<[number, number]> = [];
  let next = 1;
  for (const [from, to] of a) {
    if (from > next) out.push([next, from - 1]);
    next = to + 1;
  }
  if (next <= max) out.push([next, max]);
  return out;
}

/** k·s + c for s = 0, 1, 2, … within 1..max. */
function progression(k: number, c: number, max: number): PageSet {
  if (k < 1 || max < 1) return [];
  // The first s whose value is at least 1.
  const first = c >= 1 ? 0 : Math.ceil((1 - c) / k);
  const start = k * first + c;
  if (start > max) return [];
  if (k === 1) return [[start, max]];
  const out: Array<[number, number]> = [];
  for (let value = start; value <= max; value += k) out.push([value, value]);
  return out;
}

class Parser {
  private pos = 0;
  private depth = 0;

  constructor(
    private readonly text: string,
    private readonly max: number,
  ) {}

  parse(): PageSet {
    const result = this.disjunction();
    this.skipSpace();
    if (this.pos < this.text.length) throw new ParseError('Unexpected trailing input');
    return result;
  }

  private skipSpace(): void {
    while (this.pos < this.text.length && /\s/.test(this.text[this.pos]!)) this.pos++;
  }

  /** The run of ASCII letters at the current position (after spaces), lower-cased; nothing is consumed. */
  private peekWord(): string {
    this.skipSpace();
    const match = /^[A-Za-z]+/.exec(this.text.slice(this.pos, this.pos + 64));
    return match ? match[0].toLowerCase() : '';
  }

  private takeWord(word: string): boolean {
    if (this.peekWord() !== word) return false;
    this.pos += word.length;
    return true;
  }

  private takeChar(char: string): boolean {
    this.skipSpace();
    if (this.text[this.pos] !== char) return false;
    this.pos++;
    return true;
  }

  private takeNumber(): number | null {
    this.skipSpace();
    const start = this.pos;
    while (this.pos < this.text.length && this.text.charCodeAt(this.pos) >= 48 && this.text.charCodeAt(this.pos) <= 57) this.pos++;
    return this.pos > start ? readNumber(this.text.slice(start, this.pos)) : null;
  }

  private nested<T>(inner: () => T): T {
    if (++this.depth > MAX_NESTING) throw new ParseError('Expression nested too deeply');
    try {
      return inner();
    } finally {
      this.depth--;
    }
  }

  private disjunction(): PageSet {
    let result = this.conjunction();
    for (;;) {
      if (this.takeChar(',') || this.takeChar('|') || this.takeWord('or')) result = union(result, this.conjunction());
      else return result;
    }
  }

  private conjunction(): PageSet {
    let result = this.unary();
    for (;;) {
      if (this.takeChar('&') || this.takeWord('and')) result = intersection(result, this.unary());
      else return result;
    }
  }

  private unary(): PageSet {
    if (this.takeChar('!') || this.takeWord('not')) return this.nested(() => complement(this.unary(), this.max));
    return this.primary();
  }

  private primary(): PageSet {
    if (this.takeChar('(')) {
      const inner = this.nested(() => this.disjunction());
      if (!this.takeChar(')')) throw new ParseError('Expected )');
      return inner;
    }
    if (this.takeWord('even')) return progression(2, 0, this.max);
    if (this.takeWord('odd')) return progression(2, -1, this.max);
    const first = this.takeNumber();
    if (first === null) throw new ParseError('Expected primary');
    const afterNumber = this.pos;
    const step = this.progressionTail(first);
    if (step) return step;
    // Not a progression: the number again, alone or as the start of a range.
    this.pos = afterNumber;
    if (this.takeChar('-')) {
      const second = this.takeNumber();
      if (second === null) throw new ParseError('Expected number');
      return range(first, second, this.max);
    }
    return first >= 1 && first <= this.max ? [[first, first]] : [];
  }

  /** The rest of "k[*]n[(+|-)c]" after k, or null (position unchanged by the caller) when it is not one. */
  private progressionTail(k: number): PageSet | null {
    this.takeChar('*');
    if (!this.takeWord('n')) return null;
    const afterN = this.pos;
    let c = 0;
    const sign = this.takeChar('+') ? 1 : this.takeChar('-') ? -1 : 0;
    if (sign !== 0) {
      const offset = this.takeNumber();
      if (offset === null) this.pos = afterN;
      else c = sign * offset;
    }
    return progression(k, c, this.max);
  }
}

function expand(set: PageSet): number[] {
  const pages: number[] = [];
  for (const [from, to] of set) for (let page = from; page <= to; page++) pages.push(page);
  return pages;
}

const FALLBACK_RANGE = /^(\d+)\s*-\s*(\d+)$/;
const FALLBACK_NUMBER = /^\d+$/;

/** The lenient reading: a comma list of numbers and ranges; anything else is ignored. */
function fallback(text: string, max: number): SelectionResult {
  const parts = text
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
  let set: PageSet = [];
  let offending: string | undefined;
  for (const part of parts) {
    const rangeMatch = FALLBACK_RANGE.exec(part);
    if (rangeMatch) {
      if (max >= 1) {
        const clip = (n: number) => Math.min(max, Math.max(1, n));
        set = union(set, range(clip(readNumber(rangeMatch[1]!)), clip(readNumber(rangeMatch[2]!)), max));
      }
    } else if (FALLBACK_NUMBER.test(part)) {
      const page = readNumber(part);
      if (page >= 1 && page <= max) set = union(set, [[page, page]]);
    } else if (offending === undefined) {
      offending = part;
    }
  }
  const note = `Malformed expression${offending !== undefined ? ` at: '${offending}'` : ''}. Falling back to CSV interpretation.`;
  return { pages: expand(set), parsed: false, note };
}

/** Evaluates the expression against `max` pages. */
export function evaluateSelection(text: string, max: number): SelectionResult {
  const limit = normaliseMax(max);
  let set: PageSet;
  try {
    set = new Parser(text, limit).parse();
  } catch (error) {
    if (!(error instanceof ParseError)) throw error;
    return fallback(text, limit);
  }
  return { pages: limit === 0 ? [] : expand(set), parsed: true };
}

/** The selected page numbers only. */
export function parseSelection(text: string, max: number): number[] {
  return evaluateSelection(text, max).pages;
}

/** The page count assumed by the syntax check when the document's is unknown. */
export const UNKNOWN_PAGE_COUNT = 100000;

/** The translation key of the syntax line under an expression field, or null when there is nothing to say. */
export function selectionSyntaxIssue(text: string, pageCount?: number | null): string | null {
  if (text.trim() === '') return null;
  const max = pageCount !== undefined && pageCount !== null && pageCount > 0 ? pageCount : UNKNOWN_PAGE_COUNT;
  return evaluateSelection(text, max).parsed ? null : 'bulkSelection.syntaxError';
}
