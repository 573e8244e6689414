// Placeholder; ShellHttpClient without interceptors follows.
export const plainHttpClient = {} as unknown as {
  post<T = unknown>(url: string, data?: unknown, config?: Record<string, unknown>): Promise<{ data: T; status: number }>;
};
