// Where a link or a bookmark leads, and whether it may be followed. Only
// http, https and mailto addresses leave the program (through window.open,
// which the shell hands to the system); everything else is refused and
// logged, and a launch action (a path the PDF names) never runs anything.

import { PdfActionType, type PdfLinkTarget } from '@embedpdf/models';

export const ALLOWED_LINK_PROTOCOLS: readonly string[] = ['http:', 'https:', 'mailto:'];

/** The address resolved against the page's, or null when it cannot be parsed. */
export function resolveLink(uri: string, base: string): URL | null {
  try {
    return new URL(uri, base);
  } catch {
    return null;
  }
}

export type OpenOutcome = { opened: true; url: string } | { opened: false; protocol: string };

/**
 * Opens an address in a new window when its protocol is allowed; otherwise
 * logs "[LinkLayer] Blocked unsafe URL protocol:" with the protocol.
 */
export function openExternalLink(
  uri: string,
  features: string,
  deps: { base?: string; open?: (url: string, target: string, features: string) => unknown } = {},
): OpenOutcome {
  const base = deps.base ?? window.location.href;
  const url = resolveLink(uri, base);
  const protocol = url?.protocol ?? 'invalid:';
  if (!url || !ALLOWED_LINK_PROTOCOLS.includes(protocol)) {
    console.warn('[LinkLayer] Blocked unsafe URL protocol:', protocol);
    return { opened: false, protocol };
  }
  (deps.open ?? ((u, t, f) => window.open(u, t, f)))(url.href, '_blank', features);
  return { opened: true, url: url.href };
}

/** The 0-based page a target leads to: a destination, or a go-to / remote go-to action with one. */
export function targetPageIndex(target: PdfLinkTarget | undefined | null): number | null {
  if (!target) return null;
  if (target.type === 'destination') return target.destination.pageIndex;
  const action = target.action;
  if ((action.type === PdfActionType.Goto || action.type === PdfActionType.RemoteGoto) && action.destination)
    return action.destination.pageIndex;
  return null;
}

export function targetUri(target: PdfLinkTarget | undefined | null): string | null {
  if (target?.type === 'action' && target.action.type === PdfActionType.URI) return target.action.uri;
  return null;
}

export function isLaunchTarget(target: PdfLinkTarget | undefined | null): boolean {
  return target?.type === 'action' && target.action.type === PdfActionType.LaunchAppOrOpenFile;
}

const LABEL_LIMIT = 32;

function cut(text: string): string {
  return text.length > LABEL_LIMIT ? `${text.slice(0, LABEL_LIMIT - 1)}…` : text;
}

export type LinkLabel = { kind: 'uri'; text: string } | { kind: 'page'; page: number } | { kind: 'other' };

/** The go button's label: host and path of an address (cut to 32), "Page N", or "Open Link". */
export function linkLabel(target: PdfLinkTarget | undefined | null, base = 'http://localhost/'): LinkLabel {
  const uri = targetUri(target);
  if (uri !== null) {
    const url = resolveLink(uri, base);
    if (!url) return { kind: 'uri', text: cut(uri) };
    const host = url.protocol === 'mailto:' ? url.pathname : url.host;
    const path = url.protocol === 'mailto:' || url.pathname === '/' ? '' : url.pathname;
    return { kind: 'uri', text: cut(`${host}${path}`) };
  }
  const page = targetPageIndex(target);
  if (page !== null) return { kind: 'page', page: page + 1 };
  return { kind: 'other' };
}

/** The link's toolbar sits below the link when its top is less than 44 pixels from the page's top. */
export function toolbarBelow(linkTop: number): boolean {
  return linkTop < 44;
}
