import { TourOrchestrationProvider, WorkbenchTour } from '../features/signin/index.ts';
import { MainScreen } from '../features/workbench/index.ts';
import './App.css';

// The application frame: the main screen with the workbench, its right rail
// and the legal footer, and the guided tour over it. The sign-in gate around
// it is in the routes.
export default function App() {
  return (
    <MainScreen>
      <TourOrchestrationProvider>
        <WorkbenchTour />
      </TourOrchestrationProvider>
    </MainScreen>
  );
}
