// The builder panel's text operations: each takes the current expression
// and answers the new one.

type Operator = 'and' | 'or' | 'not';

const TRAILING_OPERATOR = /(?:(?:^|[^A-Za-z])(?:and|or|not)|[&|,!])\s*$/i;

function endsWithOperator(text: string): boolean {
  return TRAILING_OPERATOR.test(text);
}

/** Adds an expression to the current text, joined with "or" unless the text already ends in an operator. */
export function appendExpression(current: string, expression: string): string {
  const text = current.trim();
  if (text === '') return expression;
  if (endsWithOperator(text)) return `${text} ${expression}`;
  return `${text} or ${expression}`;
}

function positiveWhole(n: number): number | null {
  if (!Number.isFinite(n) || n <= 0) return null;
  return Math.max(1, Math.floor(n));
}

/** Pages 1..n (no more than the document has). */
export function firstNPages(current: string, n: number, max: number): string {
  const count = positiveWhole(n);
  if (count === null) return current.trim();
  const last = Math.max(1, Math.min(max, count));
  return appendExpression(current, `1-${last}`);
}

/** The last n pages of the document. */
export function lastNPages(current: string, n: number, max: number): string {
  const count = positiveWhole(n);
  if (count === null || !(max > 0)) return current.trim();
  const first = Math.max(1, max - count + 1);
  return appendExpression(current, `${first}-${max}`);
}

/** Every nth page: "kn". */
export function everyNthPage(current: string, n: number): string {
  const step = positiveWhole(n);
  if (step === null) return current.trim();
  return appendExpression(current, `${step}n`);
}

/** The range from..to, ordered and kept within the document; nothing when it starts past its end. */
export function pageRange(current: string, from: number, to: number, max: number): string {
  if (!Number.isFinite(from) || !Number.isFinite(to)) return current.trim();
  let low = Math.floor(from);
  let high = Math.floor(to);
  if (low > high) [low, high] = [high, low];
  low = Math.max(1, low);
  if (max > 0) {
    if (low > max) return current.trim();
    high = Math.min(high, max);
  }
  return appendExpression(current, `${low}-${high}`);
}

/** Adds "even" or "odd" (with a trailing space). */
export function insertKeyword(current: string, keyword: 'even' | 'odd'): string {
  const text = current.trim();
  if (text === '') return `${keyword} `;
  if (endsWithOperator(text)) return `${text} ${keyword} `;
  return `${text} or ${keyword} `;
}

const LAST_OPERATOR = /(?:(^|[^A-Za-z])(and|or|not)|([&|,!]))\s*$/i;

/** Removes the last operator of the text; answers the rest and the operator, or null when it ends in none. */
function popOperator(text: string): { rest: string; operator: Operator } | null {
  const match = LAST_OPERATOR.exec(text);
  if (!match) return null;
  const symbol = (match[2] ?? match[3] ?? '').toLowerCase();
  const operator: Operator = symbol === '&' || symbol === 'and' ? 'and' : symbol === '!' || symbol === 'not' ? 'not' : 'or';
  const cut = match.index + (match[1]?.length ?? 0);
  return { rest: text.slice(0, cut).trimEnd(), operator };
}

/** Adds "and", "or" or "not", merging it with the operators the text already ends in. */
export function insertOperator(current: string, word: Operator): string {
  const text = current.trim();
  if (text === '') return `${word} `;
  const removed: Operator[] = [];
  let rest = text;
  for (let i = 0; i < 2; i++) {
    const popped = popOperator(rest);
    if (!popped) break;
    removed.unshift(popped.operator);
    rest = popped.rest;
  }
  let result: string = word;
  if (removed.length === 0) {
    return `${text} ${word} `;
  } else if (removed.length === 1) {
    const old = removed[0];
    if (word === 'not' && (old === 'and' || old === 'or')) result = `${old} not`;
  } else {
    const pair = removed.join(' ');
    if (word === 'not' && (pair === 'and not' || pair === 'or not')) result = pair;
  }
  return rest === '' ? `${result} ` : `${rest} ${result} `;
}
