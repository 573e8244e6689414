// The legal pages the footer links to.

function page(title) {
  return {
    headers: { 'Content-Type': 'text/html; charset=utf-8' },
    body: `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body><h1>${title}</h1></body></html>`,
  };
}

export const staticRoutes = {
  'GET /static/privacy-policy.htm': () => page('Privacy Policy'),
  'GET /static/terms-of-service.htm': () => page('Terms of Service'),
};
