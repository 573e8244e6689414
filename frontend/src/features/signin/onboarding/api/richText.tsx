import { Fragment, type ReactNode } from 'react';

/** A translated text whose only markup is <strong>: bold runs as elements, everything else as plain text. */
export function richText(text: string): ReactNode {
  const parts = text.split(/<strong>(.*?)<\/strong>/gs);
  return parts.map((part, i) => (i % 2 === 1 ? <strong key={i}>{part}</strong> : <Fragment key={i}>{part}</Fragment>));
}
