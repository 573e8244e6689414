import { useEffect } from 'react';

function setMeta(property: string, content: string): void {
  let element = document.head.querySelector<HTMLMetaElement>(`meta[property="${property}"]`);
  if (!element) {
    element = document.createElement('meta');
    element.setAttribute('property', property);
    document.head.appendChild(element);
  }
  element.setAttribute('content', content);
}

/** The page's title and preview metadata while the page is shown. */
export function usePageMeta(title: string, image?: string): void {
  useEffect(() => {
    const previous = document.title;
    document.title = title;
    setMeta('og:title', title);
    setMeta('og:url', window.location.origin + window.location.pathname);
    if (image) setMeta('og:image', image);
    return () => {
      document.title = previous;
    };
  }, [title, image]);
}
