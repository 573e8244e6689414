import { Checkbox, PasswordInput, Select, Stack } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createToolFlow, useBaseTool, useStandardFlowParts, type BaseToolOptions } from '../../runner/index.ts';
import {
  ADD_PASSWORD_ENDPOINT_NAME,
  KEY_LENGTHS,
  PERMISSION_FLAGS,
  addPasswordOperationConfig,
  defaultAddPasswordParameters,
  type AddPasswordParameters,
  type KeyLength,
} from '../api/addPassword.ts';

const OPTIONS: BaseToolOptions<AddPasswordParameters> = {
  toolName: 'addPassword',
  parameters: { defaultParameters: defaultAddPasswordParameters, endpointName: ADD_PASSWORD_ENDPOINT_NAME },
  operation: addPasswordOperationConfig,
  keepParametersOnSelection: true,
};

const KEY_LENGTH_LABELS: Record<KeyLength, string> = { 40: 'addPassword.keyLength.low', 128: 'addPassword.keyLength.standard', 256: 'addPassword.keyLength.high' };

export function AddPasswordTool() {
  const { t } = useTranslation();
  const base = useBaseTool(OPTIONS);
  const [permissionsOpen, setPermissionsOpen] = useState(false);
  const { parameters, updateParameter } = base.params;
  const parts = useStandardFlowParts(base, { submitText: t('addPassword.submit'), reviewTitle: t('addPassword.results.title') });

  const onPermissionsClick = () => {
    if (base.hasResults) {
      base.handleSettingsReset();
      return;
    }
    setPermissionsOpen((open) => !open);
  };

  return createToolFlow({
    toolId: 'addPassword',
    files: { selectedFiles: base.selectedFiles, isCollapsed: base.hasResults },
    steps: [
      {
        title: t('addPassword.passwords.stepTitle'),
        isCollapsed: base.settingsCollapsed,
        onCollapsedClick: base.handleSettingsReset,
        testId: 'add-password-passwords',
        tooltip: {
          header: t('addPassword.tooltip.header'),
          tips: [
            { title: t('addPassword.tooltip.passwords.title'), description: t('addPassword.tooltip.passwords.text') },
            { title: t('addPassword.tooltip.encryption.title'), description: t('addPassword.tooltip.encryption.text') },
          ],
        },
        content: (
          <Stack gap="sm">
            <PasswordInput
              label={t('addPassword.passwords.user.label')}
              placeholder={t('addPassword.passwords.user.placeholder')}
              value={parameters.password}
              onChange={(event) => updateParameter('password', event.currentTarget.value)}
              autoComplete="new-password"
            />
            <PasswordInput
              label={t('addPassword.passwords.owner.label')}
              placeholder={t('addPassword.passwords.owner.placeholder')}
              value={parameters.ownerPassword}
              onChange={(event) => updateParameter('ownerPassword', event.currentTarget.value)}
              autoComplete="new-password"
            />
            <Select
              label={t('addPassword.keyLength.label')}
              data={KEY_LENGTHS.map((length) => ({ value: String(length), label: t(KEY_LENGTH_LABELS[length]) }))}
              value={String(parameters.keyLength)}
              onChange={(value) => value && updateParameter('keyLength', Number(value) as KeyLength)}
              allowDeselect={false}
              data-testid="key-length"
            />
          </Stack>
        ),
      },
      {
        title: t('changePermissions.title'),
        isCollapsed: !permissionsOpen || base.hasResults,
        onTitleClick: onPermissionsClick,
        testId: 'add-password-permissions',
        content: (
          <Stack gap="xs">
            {PERMISSION_FLAGS.map((flag) => (
              <Checkbox
                key={flag}
                label={t(`changePermissions.permissions.${flag}.label`)}
                checked={parameters.permissions[flag]}
                onChange={(event) => updateParameter('permissions', { ...parameters.permissions, [flag]: event.currentTarget.checked })}
              />
            ))}
          </Stack>
        ),
      },
    ],
    ...parts,
  });
}
