import { Button, Menu, SimpleGrid, Tooltip, UnstyledButton } from '@mantine/core';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LANGUAGES, languageName } from '../lib/i18n/languages.ts';
import { useLocalisation } from './LocalisationContext.tsx';

const APPLY_DELAY_MS = 100;
const RELOAD_DELAY_MS = 150;

function layoutFor(count: number): { width: number; cols: number } {
  if (count <= 4) return { width: 300, cols: 2 };
  if (count <= 9) return { width: 400, cols: 3 };
  return { width: 600, cols: 4 };
}

export interface LanguagePickerProps {
  /** Reloads the page so every screen starts in the new language. */
  reload?: () => void;
}

export function LanguagePicker({ reload = () => window.location.reload() }: LanguagePickerProps) {
  const { t, i18n } = useTranslation();
  const localisation = useLocalisation();
  const [opened, setOpened] = useState(false);
  const supported = localisation.supportedLanguages();

  const offered = supported.length === 0 ? LANGUAGES : LANGUAGES.filter((language) => supported.includes(language.code));
  const options = [...offered].sort((a, b) => a.name.localeCompare(b.name));

  if (options.length <= 1) return null;
  const { width, cols } = layoutFor(options.length);

  const choose = (code: string) => {
    window.setTimeout(() => {
      void localisation.setUserLanguage(code).then(() => {
        window.setTimeout(() => {
          setOpened(false);
          reload();
        }, RELOAD_DELAY_MS);
      });
    }, APPLY_DELAY_MS);
  };

  return (
    <Menu opened={opened} onChange={setOpened} width={width} transitionProps={{ transition: 'scale-y', duration: 120 }}>
      <Menu.Target>
        <Tooltip label={t('rightRail.language')} position="left">
          <Button variant="subtle" aria-label={t('rightRail.language')}>
            {languageName(i18n.language)}
          </Button>
        </Tooltip>
      </Menu.Target>
      <Menu.Dropdown>
        <SimpleGrid cols={cols} spacing={4}>
          {options.map((option) => (
            <UnstyledButton
              key={option.code}
              role="menuitemradio"
              aria-checked={option.code === i18n.language}
              lang={option.code}
              onClick={() => choose(option.code)}
              p={6}
              style={{
                borderRadius: 4,
                fontWeight: option.code === i18n.language ? 600 : 400,
                background: option.code === i18n.language ? 'var(--mantine-color-blue-light)' : undefined,
              }}
            >
              {option.name}
            </UnstyledButton>
          ))}
        </SimpleGrid>
      </Menu.Dropdown>
    </Menu>
  );
}
