// The web UI's import boundaries, checked on the resolved path of every
// relative import:
//
// - lib/ is plain TypeScript: it imports only lib/ (its tests may also use
//   features, components and the test helpers);
// - nothing but app/ (and the test helpers) imports app/;
// - a feature is a folder under features/ that has an index.ts(x); from
//   outside a feature, only its index may be imported. Features nest
//   (features/tools/<tool>, features/files/<part>): an import from outside a
//   nested feature must name that feature's own index, while code inside a
//   feature reaches its own folders freely.

import fs from 'node:fs';
import path from 'node:path';

const INDEX_NAMES = ['index.ts', 'index.tsx'];
const SOURCE_EXTENSIONS = /\.(?:[cm]?[jt]sx?)$/;
const TEST_FILE = /\.test\.[cm]?[jt]sx?$/;

function inside(folder, file) {
  const relative = path.relative(folder, file);
  return relative !== '' && !relative.startsWith('..') && !path.isAbsolute(relative);
}

function withoutExtension(file) {
  return file.replace(SOURCE_EXTENSIONS, '');
}

/** @type {import('eslint').Rule.RuleModule} */
export const featureBoundaries = {
  meta: {
    type: 'problem',
    docs: { description: 'Keeps lib/, app/ and each feature behind its boundary.' },
    schema: [
      {
        type: 'object',
        properties: { src: { type: 'string' } },
        additionalProperties: false,
      },
    ],
    messages: {
      libImport: 'lib/ is plain TypeScript and imports only lib/: "{{specifier}}" reaches {{area}}/.',
      appImport: 'Only app/ imports app/: "{{specifier}}".',
      featureInternals: 'Import the feature {{feature}} through its index.ts, not "{{specifier}}".',
    },
  },

  create(context) {
    const src = path.resolve(context.cwd, context.options[0]?.src ?? 'src');
    const features = path.join(src, 'features');
    const isFeatureCache = new Map();
    const isFeature = (folder) => {
      let known = isFeatureCache.get(folder);
      if (known === undefined) {
        known = INDEX_NAMES.some((name) => fs.existsSync(path.join(folder, name)));
        isFeatureCache.set(folder, known);
      }
      return known;
    };
    const areaOf = (file) => {
      if (!inside(src, file)) return null;
      return path.relative(src, file).split(path.sep)[0] ?? null;
    };

    const file = path.resolve(context.physicalFilename);
    const fromArea = areaOf(file);
    if (fromArea === null) return {};
    const fromTest = TEST_FILE.test(file) || fromArea === 'test';

    /**
     * The innermost feature that holds the target but not the importer, or
     * null when the import stays inside the importer's own features or names
     * a feature folder (which resolves to its index).
     */
    function enteredFeature(target) {
      if (inside(features, target) && isFeature(target)) return null;
      for (let folder = path.dirname(target); inside(features, folder); folder = path.dirname(folder)) {
        if (!inside(folder, file) && isFeature(folder)) return folder;
      }
      return null;
    }

    function check(node, specifier) {
      if (typeof specifier !== 'string' || !specifier.startsWith('.')) return;
      const target = path.resolve(path.dirname(file), specifier);
      const toArea = areaOf(target);
      if (toArea === null) return;

      if (fromArea === 'lib' && !fromTest && toArea !== 'lib') {
        context.report({ node, messageId: 'libImport', data: { specifier, area: toArea } });
        return;
      }
      if (toArea === 'app' && fromArea !== 'app' && fromArea !== 'test') {
        context.report({ node, messageId: 'appImport', data: { specifier } });
        return;
      }
      const feature = enteredFeature(target);
      if (feature === null) return;
      const bare = withoutExtension(target);
      if (bare === path.join(feature, 'index')) return;
      context.report({
        node,
        messageId: 'featureInternals',
        data: { specifier, feature: path.relative(src, feature).split(path.sep).join('/') },
      });
    }

    return {
      ImportDeclaration: (node) => check(node.source, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node.source, node.source.value),
      ExportAllDeclaration: (node) => check(node.source, node.source.value),
      ImportExpression: (node) => node.source.type === 'Literal' && check(node.source, node.source.value),
    };
  },
};

export default {
  meta: { name: 'quorvane-boundaries' },
  rules: { 'feature-boundaries': featureBoundaries },
};
