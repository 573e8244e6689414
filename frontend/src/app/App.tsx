import { Group, Stack, Text } from '@mantine/core';
import { useTranslation } from 'react-i18next';
import { LanguagePicker } from '../components/LanguagePicker.tsx';
import { BackendStatusDot } from '../components/BackendStatusDot.tsx';
import { OpenFilesList } from '../features/files/index.ts';
import './App.css';

// The application frame: it fills the window and will hold the workbench and
// its right rail. For now it shows the product name and the open files, with
// the rail's language picker and server status at its foot.
export default function App() {
  const { t } = useTranslation();
  return (
    <div className="app-frame" data-testid="app-frame">
      <Text className="app-frame-title">{t('app.name')}</Text>
      <OpenFilesList />
      <Stack className="app-frame-rail" gap="sm" align="center">
        <Group gap="sm">
          <LanguagePicker />
          <BackendStatusDot />
        </Group>
      </Stack>
    </div>
  );
}
