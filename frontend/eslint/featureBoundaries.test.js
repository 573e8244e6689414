// The boundary rule on a fixture tree of features (files/storage nested in a
// feature, tools/<tool> in a plain folder): reach-ins fail, indexes pass.

import path from 'node:path';
import { RuleTester } from 'eslint';
import { describe, it } from 'vitest';
import { featureBoundaries } from './featureBoundaries.js';

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = path.join(import.meta.dirname, 'fixtures/src');
const at = (file) => path.join(src, file);
const options = [{ src }];
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: 'module' } });

const valid = [
  ['features/device/api/x.ts', "import { a } from '../../backend/index.ts';"],
  ['features/device/api/x.ts', "import { a } from '../../backend';"],
  ['features/backend/components/P.tsx', "import { a } from '../api/service.ts';"],
  ['features/tools/merge/api/params.ts', "import { a } from '../../split/index.ts';"],
  ['features/files/api/intake.ts', "import { a } from '../storage/index.ts';"],
  ['features/files/storage/db.ts', "import { a } from '../api/intake.ts';"],
  ['app/main.tsx', "import { a } from '../features/files/storage/index.ts';"],
  ['app/main.tsx', "import { createRoot } from 'react-dom/client';"],
  ['components/Dot.tsx', "import { a } from '../features/backend/index.ts';"],
  ['lib/http/client.ts', "import { a } from '../url.ts';"],
  ['lib/http/client.test.ts', "import { a } from '../../features/backend/index.ts';"],
  ['test/helper.ts', "import { a } from '../app/services.ts';"],
];

const invalid = [
  ['features/device/api/x.ts', "import { a } from '../../backend/api/service.ts';", 'featureInternals'],
  ['features/device/api/x.ts', "export * from '../../backend/api/service.ts';", 'featureInternals'],
  ['features/device/api/x.ts', "export { a } from '../../backend/api/service.ts';", 'featureInternals'],
  ['features/device/api/x.ts', "const m = import('../../backend/api/service.ts');", 'featureInternals'],
  ['features/tools/merge/api/params.ts', "import { a } from '../../split/api/run.ts';", 'featureInternals'],
  ['features/files/api/intake.ts', "import { a } from '../storage/db.ts';", 'featureInternals'],
  ['app/main.tsx', "import { a } from '../features/files/api/intake.ts';", 'featureInternals'],
  ['app/main.tsx', "import { a } from '../features/files/storage/db.ts';", 'featureInternals'],
  ['components/Dot.tsx', "import { a } from '../features/backend/hooks/useHealth.ts';", 'featureInternals'],
  ['lib/http/client.ts', "import { a } from '../../features/backend/index.ts';", 'libImport'],
  ['lib/http/client.ts', "import { a } from '../../components/Dot.tsx';", 'libImport'],
  ['features/backend/api/x.ts', "import { a } from '../../../app/services.ts';", 'appImport'],
];

tester.run('feature-boundaries', featureBoundaries, {
  valid: valid.map(([file, code]) => ({ filename: at(file), code, options })),
  invalid: invalid.map(([file, code, messageId]) => ({ filename: at(file), code, options, errors: [{ messageId }] })),
});
