import { useCallback, useMemo, useState } from 'react';

export interface BaseParametersOptions<P> {
  defaultParameters: P;
  /** The short endpoint name asked for availability, or a function of the parameters giving it. */
  endpointName: string | ((parameters: P) => string);
  validateParameters?: (parameters: P) => boolean;
}

export interface BaseParameters<P> {
  parameters: P;
  setParameters(parameters: P | ((previous: P) => P)): void;
  updateParameter<K extends keyof P>(key: K, value: P[K]): void;
  resetParameters(): void;
  validateParameters(): boolean;
  getEndpointName(): string;
}

/** A tool's parameters with their defaults, validity and endpoint name. Kept in memory only. */
export function useBaseParameters<P>({ defaultParameters, endpointName, validateParameters }: BaseParametersOptions<P>): BaseParameters<P> {
  const [parameters, setParameters] = useState<P>(defaultParameters);
  const updateParameter = useCallback(<K extends keyof P>(key: K, value: P[K]) => {
    setParameters((previous) => (Object.is(previous[key], value) ? previous : { ...previous, [key]: value }));
  }, []);
  const resetParameters = useCallback(() => setParameters(defaultParameters), [defaultParameters]);
  return useMemo(
    () => ({
      parameters,
      setParameters,
      updateParameter,
      resetParameters,
      validateParameters: () => (validateParameters ? validateParameters(parameters) : true),
      getEndpointName: () => (typeof endpointName === 'function' ? endpointName(parameters) : endpointName),
    }),
    [parameters, updateParameter, resetParameters, validateParameters, endpointName],
  );
}
