// The form-fill state outside React: the fields of one file, the values the
// user typed, validation, and which provider reads and fills.

import { groupFieldsByPage, requiredMessage } from './fieldRules.ts';
import { EMPTY_FORM_STATE, type FormField, type FormFillState, type FormProvider, type FormProviderMode } from './types.ts';
import { failureMessage } from './serverProvider.ts';

export const VALIDATION_DELAY_MS = 300;
export const FETCH_FAILED_MESSAGE = 'Failed to fetch form fields';

type Listener = () => void;

/** Field name → text, notifying per field and globally, counting versions. */
export class FormValueStore {
  #values: Record<string, string> = {};
  #version = 0;
  #fieldListeners = new Map<string, Set<Listener>>();
  #listeners = new Set<Listener>();

  get version(): number {
    return this.#version;
  }

  get(name: string): string | undefined {
    return this.#values[name];
  }

  all(): Readonly<Record<string, string>> {
    return this.#values;
  }

  set(name: string, value: string): void {
    if (this.#values[name] === value) return;
    this.#values = { ...this.#values, [name]: value };
    this.#version += 1;
    this.#fieldListeners.get(name)?.forEach((listener) => listener());
    this.#listeners.forEach((listener) => listener());
  }

  replace(values: Record<string, string>): void {
    const changed = new Set([...Object.keys(this.#values), ...Object.keys(values)]);
    this.#values = { ...values };
    this.#version += 1;
    for (const name of changed) this.#fieldListeners.get(name)?.forEach((listener) => listener());
    this.#listeners.forEach((listener) => listener());
  }

  subscribeField(name: string, listener: Listener): () => void {
    let set = this.#fieldListeners.get(name);
    if (!set) this.#fieldListeners.set(name, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.#fieldListeners.delete(name);
    };
  }

  subscribe(listener: Listener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }
}

export interface FormFillStoreOptions {
  providers: Record<FormProviderMode, FormProvider>;
  initialMode?: FormProviderMode;
  /** The required-field message for a label. */
  requiredMessage?: (label: string) => string;
}

export class FormFillStore {
  readonly values = new FormValueStore();
  #state: FormFillState = EMPTY_FORM_STATE;
  #fieldsByPage = new Map<number, FormField[]>();
  #listeners = new Set<Listener>();
  #providers: Record<FormProviderMode, FormProvider>;
  #mode: FormProviderMode;
  #fetchVersion = 0;
  #fileId: string | null = null;
  #timers = new Map<string, ReturnType<typeof setTimeout>>();
  #message: (label: string) => string;

  constructor(options: FormFillStoreOptions) {
    this.#providers = options.providers;
    this.#mode = options.initialMode ?? 'local';
    this.#message = options.requiredMessage ?? ((label) => `${label} is required`);
  }

  set requiredMessage(message: (label: string) => string) {
    this.#message = message;
  }

  getState(): FormFillState {
    return this.#state;
  }

  get fieldsByPage(): ReadonlyMap<number, FormField[]> {
    return this.#fieldsByPage;
  }

  get activeProviderName(): FormProviderMode {
    return this.#mode;
  }

  /** The file id the fields belong to, or null. */
  get forFileId(): string | null {
    return this.#fileId;
  }

  subscribe(listener: Listener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #setState(next: Partial<FormFillState>): void {
    const fieldsChanged = next.fields !== undefined && next.fields !== this.#state.fields;
    this.#state = { ...this.#state, ...next };
    if (fieldsChanged) this.#fieldsByPage = groupFieldsByPage(this.#state.fields);
    this.#listeners.forEach((listener) => listener());
  }

  #clearTimers(): void {
    this.#timers.forEach((timer) => clearTimeout(timer));
    this.#timers.clear();
  }

  #forget(loading: boolean): void {
    this.#clearTimers();
    this.#fileId = null;
    this.values.replace({});
    this.#setState({ ...EMPTY_FORM_STATE, loading });
  }

  async fetchFields(file: Blob, fileId: string | null): Promise<void> {
    const version = ++this.#fetchVersion;
    this.#forget(true);
    const provider = this.#providers[this.#mode];
    try {
      const fields = await provider.fetchFields(file);
      if (version !== this.#fetchVersion) {
        console.log('[FormFill] Discarding stale fetch result (version mismatch)');
        return;
      }
      const values: Record<string, string> = {};
      for (const field of fields) values[field.name] = field.value ?? '';
      this.#fileId = fileId;
      this.values.replace(values);
      this.#setState({ ...EMPTY_FORM_STATE, fields });
    } catch (error) {
      if (version !== this.#fetchVersion) return;
      const message = await failureMessage(error, FETCH_FAILED_MESSAGE);
      if (version !== this.#fetchVersion) return;
      console.error('[FormFill] Fetching form fields failed:', message);
      this.#setState({ ...EMPTY_FORM_STATE, error: message });
    }
  }

  getField(name: string): FormField | undefined {
    return this.#state.fields.find((field) => field.name === name);
  }

  getFieldsForPage(pageIndex: number): FormField[] {
    return this.#fieldsByPage.get(pageIndex) ?? [];
  }

  getValue(name: string): string | undefined {
    return this.values.get(name);
  }

  setValue(name: string, value: string): void {
    this.values.set(name, value);
    if (!this.#state.isDirty) this.#setState({ isDirty: true });
    const pending = this.#timers.get(name);
    if (pending) clearTimeout(pending);
    this.#timers.set(
      name,
      setTimeout(() => {
        this.#timers.delete(name);
        this.#checkField(name);
      }, VALIDATION_DELAY_MS),
    );
  }

  #checkField(name: string): void {
    const field = this.getField(name);
    if (!field) return;
    const message = requiredMessage(field, this.values.get(name), this.#message);
    const current = this.#state.validationErrors[name];
    if (message === (current ?? null)) return;
    const errors = { ...this.#state.validationErrors };
    if (message) errors[name] = message;
    else delete errors[name];
    this.#setState({ validationErrors: errors });
  }

  setActiveField(name: string | null): void {
    if (this.#state.activeFieldName !== name) this.#setState({ activeFieldName: name });
  }

  /** Checks every required field now; true when none failed. */
  validateForm(): boolean {
    const errors: Record<string, string> = {};
    for (const field of this.#state.fields) {
      const message = requiredMessage(field, this.values.get(field.name), this.#message);
      if (message) errors[field.name] = message;
    }
    this.#setState({ validationErrors: errors });
    return Object.keys(errors).length === 0;
  }

  /**
   * The filled document. The state stays dirty: it turns clean only when the
   * caller has put the result somewhere (`markClean`).
   */
  async submitForm(file: Blob, flatten: boolean): Promise<Blob> {
    return this.#providers[this.#mode].fillForm(file, { ...this.values.all() }, flatten);
  }

  /** After a successful apply or download. */
  markClean(): void {
    if (this.#state.isDirty) this.#setState({ isDirty: false });
  }

  reset(): void {
    this.#fetchVersion += 1;
    this.#forget(false);
  }

  setProviderMode(mode: FormProviderMode): void {
    if (mode === this.#mode) return;
    this.#mode = mode;
    this.reset();
  }

  dispose(): void {
    this.#clearTimers();
    this.#fetchVersion += 1;
  }
}
