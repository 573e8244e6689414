import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { routePath } from '../../../../lib/basePath.ts';
import { errorMessage } from '../../../../lib/bridge/bridge.ts';
import { authService, JWT_AVAILABLE_EVENT, type AuthService } from '../api/authService.ts';
import { springAuth, type AuthError, type Session, type SpringAuthClient } from '../api/springAuthClient.ts';
import { sessionToken } from '../api/storage.ts';

export interface AuthContextValue {
  session: Session | null;
  user: Session['user'];
  loading: boolean;
  error: AuthError | null;
  signOut: () => Promise<void>;
  refreshSession: () => Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export interface AuthProviderProps {
  children: ReactNode;
  client?: SpringAuthClient;
  auth?: AuthService;
}

/** Publishes the current session to the screens. */
export function AuthProvider({ children, client = springAuth, auth = authService }: AuthProviderProps) {
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<AuthError | null>(null);
  const live = useRef(false);
  // Only the latest session read may set the state.
  const generation = useRef(0);

  const loadSession = useCallback(async () => {
    const mine = ++generation.current;
    const { data, error: failure } = await client.getSession();
    if (!live.current || mine !== generation.current) return;
    setSession(data.session);
    setError(failure);
    setLoading(false);
  }, [client]);

  useEffect(() => {
    live.current = true;
    void (async () => {
      if (routePath().startsWith('/login') && !sessionToken()) {
        await auth.localClearAuth().catch((failure: unknown) => console.error('[AuthProvider] Failed to clear the sign-in state:', errorMessage(failure)));
      }
      await loadSession();
    })();
    const onToken = () => {
      setLoading(true);
      setError(null);
      void loadSession();
    };
    window.addEventListener(JWT_AVAILABLE_EVENT, onToken);
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const { data } = client.onAuthStateChange((_event, next) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        if (!live.current) return;
        generation.current++;
        setSession(next);
        setError(null);
        setLoading(false);
      }, 0);
      timers.add(timer);
    });
    return () => {
      live.current = false;
      window.removeEventListener(JWT_AVAILABLE_EVENT, onToken);
      data.subscription.unsubscribe();
      for (const timer of timers) clearTimeout(timer);
    };
  }, [client, auth, loadSession]);

  const refreshSession = useCallback(async () => {
    setLoading(true);
    setError(null);
    const mine = ++generation.current;
    const { data, error: failure } = await client.refreshSession();
    if (!live.current || mine !== generation.current) return;
    setSession(failure ? null : data.session);
    setError(failure);
    setLoading(false);
  }, [client]);

  const signOut = useCallback(async () => {
    setError(null);
    const { error: failure } = await client.signOut();
    if (!live.current) return;
    if (failure) setError(failure);
    else {
      generation.current++;
      setSession(null);
    }
  }, [client]);

  const value = useMemo<AuthContextValue>(
    () => ({ session, user: session?.user ?? null, loading, error, signOut, refreshSession }),
    [session, loading, error, signOut, refreshSession],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within an AuthProvider');
  return value;
}
