// The hosted authentication service's refresh grant:
// POST /auth/v1/token?grant_type=refresh_token with the API key in "apikey"
// and {"refresh_token"}; each refresh token is good once and is replaced.

import { randomBytes } from 'node:crypto';
import { unsignedJwt } from './tokens.mjs';

export function hostedAuthState() {
  return { apiKey: 'test-anon-key', lifetimeSeconds: 3600, refreshTokens: new Map() };
}

/** A refresh token the service will take, for `subject`. */
export function issueRefreshToken(state, subject = 'hosted-user') {
  const token = randomBytes(18).toString('base64url');
  state.refreshTokens.set(token, subject);
  return token;
}

export function hostedAuthRoutes(state) {
  return {
    'POST /auth/v1/token': (request) => {
      if (request.query.grant_type !== 'refresh_token') {
        return { status: 400, body: { error: 'unsupported_grant_type', error_description: 'Only refresh_token is offered' } };
      }
      if (request.headers.apikey !== state.apiKey) return { status: 401, body: { message: 'Invalid API key' } };
      const refresh = request.json?.refresh_token;
      const subject = state.refreshTokens.get(refresh);
      if (!subject) return { status: 400, body: { error: 'invalid_grant', error_description: 'Invalid Refresh Token' } };
      state.refreshTokens.delete(refresh);
      return {
        body: {
          access_token: unsignedJwt(subject, state.lifetimeSeconds),
          token_type: 'bearer',
          expires_in: state.lifetimeSeconds,
          refresh_token: issueRefreshToken(state, subject),
          user: { id: subject },
        },
      };
    },
  };
}
