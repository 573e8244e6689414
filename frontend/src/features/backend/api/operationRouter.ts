import { backendNotReadyError } from '../../../lib/http/backendNotReady.ts';
import { trimTrailingSlash } from '../../../lib/url.ts';
import { backendService, type ShellBackendService } from './backendService.ts';
import { connectionModeService, type ConnectionModeService } from './connectionModeService.ts';

/** Turns the connection mode into the base address of document-server requests. */
export class OperationRouter {
  private readonly connection: Pick<ConnectionModeService, 'getCurrentMode' | 'getServerConfig'>;
  private readonly backend: Pick<ShellBackendService, 'getBackendUrl' | 'checkBackendHealth'>;

  constructor(
    connection: Pick<ConnectionModeService, 'getCurrentMode' | 'getServerConfig'> = connectionModeService,
    backend: Pick<ShellBackendService, 'getBackendUrl' | 'checkBackendHealth'> = backendService,
  ) {
    this.connection = connection;
    this.backend = backend;
  }

  async getExecutionTarget(_endpoint?: string): Promise<'local' | 'remote'> {
    return (await this.connection.getCurrentMode()) === 'saas' ? 'local' : 'remote';
  }

  async getBaseUrl(endpoint?: string): Promise<string> {
    if ((await this.getExecutionTarget(endpoint)) === 'local') {
      let url = this.backend.getBackendUrl();
      if (!url) {
        await this.backend.checkBackendHealth();
        url = this.backend.getBackendUrl();
      }
      if (!url) throw backendNotReadyError();
      return trimTrailingSlash(url);
    }
    const server = await this.connection.getServerConfig();
    if (!server?.url) {
      console.warn('[OperationRouter] No server config found');
      throw new Error('Server configuration not found');
    }
    return trimTrailingSlash(server.url);
  }

  async isSelfHostedMode(): Promise<boolean> {
    return (await this.connection.getCurrentMode()) === 'selfhosted';
  }

  async isSaaSMode(): Promise<boolean> {
    return (await this.connection.getCurrentMode()) === 'saas';
  }
}

export const operationRouter = new OperationRouter();
