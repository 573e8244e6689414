import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { apiClient } from '../../../../lib/http/apiClient.ts';
import { readDocumentPart } from '../../api/documentReads.ts';
import { FormFillStore } from '../api/formFillStore.ts';
import { localFormProvider } from '../api/localProvider.ts';
import { createServerFormProvider, type FormHttpClient } from '../api/serverProvider.ts';
import type { FormField, FormFillState, FormProviderMode } from '../api/types.ts';

export interface FormFillContextValue {
  state: FormFillState;
  fetchFields(file: Blob, fileId: string | null): Promise<void>;
  setValue(name: string, value: string): void;
  setActiveField(name: string | null): void;
  submitForm(file: Blob, flatten: boolean): Promise<Blob>;
  /** The values are saved (applied or downloaded): the form is clean again. */
  markClean(): void;
  getField(name: string): FormField | undefined;
  getFieldsForPage(pageIndex: number): FormField[];
  getValue(name: string): string | undefined;
  validateForm(): boolean;
  reset(): void;
  fieldsByPage: ReadonlyMap<number, FormField[]>;
  activeProviderName: FormProviderMode;
  setProviderMode(mode: FormProviderMode): void;
  forFileId: string | null;
  store: FormFillStore;
}

const FormFillContext = createContext<FormFillContextValue | null>(null);

export function createDefaultFormFillStore(): FormFillStore {
  return new FormFillStore({
    providers: {
      // The fields are read in a worker with the file's other whole-document reads.
      local: { ...localFormProvider, fetchFields: (file) => readDocumentPart(file, 'fields', localFormProvider.fetchFields) },
      server: createServerFormProvider(apiClient as unknown as FormHttpClient),
    },
  });
}

export function FormFillProvider({ children, store: given }: { children: ReactNode; store?: FormFillStore }) {
  const { t } = useTranslation();
  const [store] = useState(() => given ?? createDefaultFormFillStore());
  store.requiredMessage = (label) => t('viewer.forms.required', { label });
  useEffect(() => () => store.dispose(), [store]);
  const state = useSyncExternalStore(
    useCallback((listener) => store.subscribe(listener), [store]),
    () => store.getState(),
  );
  const value = useMemo<FormFillContextValue>(
    () => ({
      state,
      fetchFields: (file, fileId) => store.fetchFields(file, fileId),
      setValue: (name, v) => store.setValue(name, v),
      setActiveField: (name) => store.setActiveField(name),
      submitForm: (file, flatten) => store.submitForm(file, flatten),
      markClean: () => store.markClean(),
      getField: (name) => store.getField(name),
      getFieldsForPage: (page) => store.getFieldsForPage(page),
      getValue: (name) => store.getValue(name),
      validateForm: () => store.validateForm(),
      reset: () => store.reset(),
      fieldsByPage: store.fieldsByPage,
      activeProviderName: store.activeProviderName,
      setProviderMode: (mode) => store.setProviderMode(mode),
      forFileId: store.forFileId,
      store,
    }),
    // The getters read the store; `state` changes with every change of it.
    [store, state],
  );
  return <FormFillContext.Provider value={value}>{children}</FormFillContext.Provider>;
}

export function useFormFill(): FormFillContextValue {
  const value = useContext(FormFillContext);
  if (!value) throw new Error('useFormFill must be used within a FormFillProvider');
  return value;
}

export function useOptionalFormFill(): FormFillContextValue | null {
  return useContext(FormFillContext);
}

export function useFieldValue(name: string): string {
  const context = useContext(FormFillContext);
  if (!context) throw new Error('useFieldValue must be used within a FormFillProvider');
  const { store } = context;
  return useSyncExternalStore(
    useCallback((listener) => store.values.subscribeField(name, listener), [store, name]),
    () => store.values.get(name) ?? '',
  );
}

export function useAllFormValues(): Readonly<Record<string, string>> {
  const context = useContext(FormFillContext);
  if (!context) throw new Error('useAllFormValues must be used within a FormFillProvider');
  const { store } = context;
  return useSyncExternalStore(
    useCallback((listener) => store.values.subscribe(listener), [store]),
    () => store.values.all(),
  );
}
