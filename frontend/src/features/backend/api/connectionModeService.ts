import { errorMessage } from '../../../lib/bridge/bridge.ts';
import { shellCommands, type ConnectionConfig, type ConnectionMode, type ServerConfig } from '../../../lib/bridge/shellCommands.ts';

export const DEFAULT_CONNECTION_CONFIG: ConnectionConfig = Object.freeze({
  mode: 'saas',
  server_config: null,
  lock_connection_mode: false,
});

type Commands = Pick<typeof shellCommands, 'getConnectionConfig' | 'setConnectionMode' | 'isFirstLaunch' | 'resetSetupCompletion'>;

/**
 * The web UI's cached view of the shell's connection settings. The settings
 * are read once and the read is shared; a failed read never replaces settings
 * that were read successfully, so a late failure cannot unlock a locked setup.
 */
export class ConnectionModeService {
  private currentConfig: ConnectionConfig | null = null;
  private configLoadedOnce = false;
  private pendingLoad: Promise<void> | null = null;
  private readonly commands: Commands;

  constructor(commands: Commands = shellCommands) {
    this.commands = commands;
  }

  async getCurrentConfig(): Promise<ConnectionConfig> {
    if (!this.configLoadedOnce) await this.loadConfig();
    return this.currentConfig ?? DEFAULT_CONNECTION_CONFIG;
  }

  async getCurrentMode(): Promise<ConnectionMode> {
    return (await this.getCurrentConfig()).mode;
  }

  async getServerConfig(): Promise<ServerConfig | null> {
    return (await this.getCurrentConfig()).server_config;
  }

  loadConfig(): Promise<void> {
    this.pendingLoad ??= this.commands
      .getConnectionConfig()
      .then((config) => {
        this.currentConfig = config;
      })
      .catch((error: unknown) => {
        console.error('Failed to load connection config:', errorMessage(error));
        this.currentConfig ??= { ...DEFAULT_CONNECTION_CONFIG };
      })
      .finally(() => {
        this.configLoadedOnce = true;
        this.pendingLoad = null;
      });
    return this.pendingLoad;
  }

  private get locked(): boolean {
    return this.currentConfig?.lock_connection_mode === true;
  }

  private cache(mode: ConnectionMode, serverConfig: ServerConfig | null): void {
    this.currentConfig = { mode, server_config: serverConfig, lock_connection_mode: this.locked };
    this.configLoadedOnce = true;
  }

  async completeDefaultSetup(): Promise<void> {
    if (!this.configLoadedOnce) await this.loadConfig();
    if (this.locked) return;
    await this.commands.setConnectionMode('saas', null);
    this.cache('saas', null);
  }

  async switchToSaaS(url: string): Promise<void> {
    if (!this.configLoadedOnce) await this.loadConfig();
    if (this.locked) throw new Error('Connection mode is locked by provisioning');
    await this.commands.setConnectionMode('saas', { url });
    this.cache('saas', { url });
  }

  async switchToSelfHosted(serverConfig: ServerConfig): Promise<void> {
    if (!this.configLoadedOnce) await this.loadConfig();
    await this.commands.setConnectionMode('selfhosted', serverConfig);
    this.cache('selfhosted', serverConfig);
  }

  async isFirstLaunch(): Promise<boolean> {
    try {
      return (await this.commands.isFirstLaunch()) === true;
    } catch (error) {
      console.error('Failed to check first launch:', errorMessage(error));
      return false;
    }
  }

  async resetSetupCompletion(): Promise<void> {
    if (!this.configLoadedOnce) await this.loadConfig();
    if (this.locked) return;
    try {
      await this.commands.resetSetupCompletion();
    } catch (error) {
      console.error('Failed to reset setup completion:', errorMessage(error));
      throw error;
    }
  }
}

export const connectionModeService = new ConnectionModeService();
