import { MainScreen } from '../features/workbench/index.ts';
import './App.css';

// The application frame: the main screen with the workbench, its right rail
// and the legal footer. The sign-in gate around it is in the routes.
export default function App() {
  return <MainScreen />;
}
